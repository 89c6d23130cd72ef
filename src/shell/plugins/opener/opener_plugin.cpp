// "plugin:opener": open_url within the grant's URL scope, reveal_item_in_dir.

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/opener/launch.hpp"
#include "shell/plugins/opener/url_scope.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return "opener"; }

  bool handle(const std::string& command, Invoke& invoke, App& app) override {
    if (command == "open_url") {
      auto url = Args(invoke).required<std::string>("url");
      if (!url) return invoke.responder.reject(url.message()), true;
      // Only the scope's schemes: a file path, a .desktop file or another scheme
      // could start a program.
      if (!scope::url_allowed(invoke.scope, *url)) {
        invoke.responder.reject("Not allowed to open url " + *url);
        return true;
      }
      invoke.responder.answer(opener::open_with_default_handler(scope::normalize_scheme(*url)));
      return true;
    }
    if (command == "reveal_item_in_dir") {
      auto path = Args(invoke).required<std::string>("path");
      if (!path) return invoke.responder.reject(path.message()), true;
      // The D-Bus call may wait on the file manager: keep it off the UI thread.
      app.runtime().spawn_blocking(
          [path = *path, responder = std::make_shared<Responder>(std::move(invoke.responder))] {
            responder->answer(opener::reveal_in_file_manager(path));
          });
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace halvora::shell::plugins
