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

void open(Invoke& invoke, App&) {
  auto path = Args(invoke).required<std::string>("path");
  if (!path) return invoke.responder.reject(path.message());
  if (!scope::url_allowed(open_scope(), *path)) return invoke.responder.reject("Not allowed to open path " + *path);
  invoke.responder.answer(opener::open_with_default_handler(scope::normalize_scheme(*path)));
}

class ShellPlugin final : public Plugin {
 public:
  ShellPlugin() { declare("open", open); }
  std::string name() const override { return "shell"; }
};

}  // namespace

std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<ShellPlugin>(); }

}  // namespace halvora::shell::plugins
