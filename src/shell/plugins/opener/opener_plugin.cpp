// "plugin:opener": open_url within the grant's URL scope, reveal_item_in_dir.

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/opener/launch.hpp"
#include "shell/plugins/opener/url_scope.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

void open_url(Invoke& invoke, App&) {
  auto url = Args(invoke).required<std::string>("url");
  if (!url) return invoke.responder.reject(url.message());
  // Only the scope's schemes: a file path, a .desktop file or another scheme
  // could start a program.
  if (!scope::url_allowed(invoke.scope, *url)) return invoke.responder.reject("Not allowed to open url " + *url);
  invoke.responder.answer(opener::open_with_default_handler(scope::normalize_scheme(*url)));
}

void reveal_item_in_dir(Invoke& invoke, App& app) {
  auto path = Args(invoke).required<std::string>("path");
  if (!path) return invoke.responder.reject(path.message());
  // The D-Bus call may wait on the file manager: keep it off the UI thread, and off the
  // blocking pool that screenshots need, on a thread of its own.
  app.runtime().spawn_on("opener", 1,
                         [path = *path, responder = std::make_shared<Responder>(std::move(invoke.responder))] {
                           responder->answer(opener::reveal_in_file_manager(path));
                         });
}

class OpenerPlugin final : public Plugin {
 public:
  OpenerPlugin() {
    declare("open_url", open_url);
    declare("reveal_item_in_dir", reveal_item_in_dir);
  }
  std::string name() const override { return "opener"; }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace halvora::shell::plugins
