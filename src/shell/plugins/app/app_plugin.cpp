// "plugin:app": the application's name, version and identifier from the host configuration.
#include "shell/app.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }

  bool handle(const std::string& command, Invoke& invoke, App& app) override {
    const auto& config = app.config();
    if (command == "name")
      invoke.responder.resolve(config.product_name);
    else if (command == "version")
      invoke.responder.resolve(config.version);
    else if (command == "identifier")
      invoke.responder.resolve(config.identifier);
    else
      return false;
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace halvora::shell::plugins
