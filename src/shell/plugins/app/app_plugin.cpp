// "plugin:app": the application's name, version and identifier from the host configuration.
#include "shell/app.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

class AppPlugin final : public Plugin {
 public:
  // Each handler reads the configuration from the `App` handed to it with the call, so the plugin
  // keeps no copy that could go stale. An empty configured value is answered as it stands, not
  // turned into an error.
  AppPlugin() {
    declare("name", [](Invoke& invoke, App& app) { invoke.responder.resolve(app.config().product_name); });
    declare("version", [](Invoke& invoke, App& app) { invoke.responder.resolve(app.config().version); });
    declare("identifier", [](Invoke& invoke, App& app) { invoke.responder.resolve(app.config().identifier); });
  }
  std::string name() const override { return "app"; }
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace halvora::shell::plugins
