// "plugin:autostart": start the application at log-in through an XDG autostart entry.
#include <filesystem>

#include "shell/app.hpp"
#include "shell/plugins/autostart/autostart_entry.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {
namespace {

Result<std::filesystem::path> current_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("Failed to find the program file: " + ec.message());
  return path;
}

class AutostartPlugin final : public Plugin {
 public:
  std::string name() const override { return "autostart"; }

  Status init(App& app) override {
    app_name_ = app.config().product_name.empty() ? "Halvora" : app.config().product_name;
    return ok();
  }

  bool handle(const std::string& command, Invoke& invoke, App&) override {
    if (command == "enable") {
      auto program = current_program();
      if (!program) return invoke.responder.reject(program.message()), true;
      invoke.responder.answer(autostart::enable(app_name_, *program));
    } else if (command == "disable") {
      invoke.responder.answer(autostart::disable(app_name_));
    } else if (command == "is_enabled") {
      auto enabled = autostart::is_enabled(app_name_);
      if (!enabled)
        invoke.responder.reject(enabled.message());
      else
        invoke.responder.resolve(*enabled);
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string app_name_;
};

}  // namespace

std::unique_ptr<Plugin> make_autostart_plugin() { return std::make_unique<AutostartPlugin>(); }

}  // namespace halvora::shell::plugins
