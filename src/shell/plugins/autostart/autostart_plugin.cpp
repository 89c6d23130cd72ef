// "plugin:autostart": start the application at log-in through an XDG autostart entry.
#include <filesystem>

#include "shell/app.hpp"
#include "shell/plugins/autostart/autostart_entry.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

// The kernel's link names the running executable by absolute path, whatever the working directory
// or the way the program was started.
Result<std::filesystem::path> current_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("Failed to find the program file: " + ec.message());
  return path;
}

class AutostartPlugin final : public Plugin {
 public:
  AutostartPlugin() {
    // The handlers capture `this` and read `app_name_` when called, so the name may be filled in
    // after construction, but the plugin must outlive them.
    declare("enable", [this](Invoke& invoke, App&) {
      auto program = current_program();
      if (!program) return invoke.responder.reject(program.message());
      invoke.responder.answer(autostart::enable(app_name_, *program));
    });
    declare("disable", [this](Invoke& invoke, App&) { invoke.responder.answer(autostart::disable(app_name_)); });
    declare("is_enabled", [this](Invoke& invoke, App&) {
      auto enabled = autostart::is_enabled(app_name_);
      // A failed read is rejected, which keeps it apart from a successful answer of false.
      if (!enabled) return invoke.responder.reject(enabled.message());
      invoke.responder.resolve(*enabled);
    });
  }
  std::string name() const override { return "autostart"; }

  Status init(App& app) override {
    // The name becomes the entry's file name, so an empty one is replaced; this has to run before
    // the first command.
    app_name_ = app.config().product_name.empty() ? "Halvora" : app.config().product_name;
    return ok();
  }

 private:
  std::string app_name_;
};

}  // namespace

std::unique_ptr<Plugin> make_autostart_plugin() { return std::make_unique<AutostartPlugin>(); }

}  // namespace halvora::shell::plugins
