// "plugin:shell": open an address with the desktop's default handler. Limited to the
// addresses the opener may open: paths, .desktop files and other schemes can start
// programs on Linux.
#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/opener/launch.hpp"
#include "shell/plugins/opener/url_scope.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

const Json& open_scope() {
  static const Json scope = Json::parse(R"({"allow": [{"url": "mailto:*"}, {"url": "tel:*"},
                                                      {"url": "http://*"}, {"url": "https://*"}]})");
  return scope;
}

class ShellPlugin final : public Plugin {
 public:
  std::string name() const override { return "shell"; }

  bool handle(const std::string& command, Invoke& invoke, App&) override {
    if (command != "open") return false;
    auto path = Args(invoke).required<std::string>("path");
    if (!path) return invoke.responder.reject(path.message()), true;
    if (!scope::url_allowed(open_scope(), *path)) {
      invoke.responder.reject("Not allowed to open path " + *path);
      return true;
    }
    invoke.responder.answer(opener::open_with_default_handler(scope::normalize_scheme(*path)));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<ShellPlugin>(); }

}  // namespace halvora::shell::plugins
