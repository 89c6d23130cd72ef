#pragma once
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/host_config.hpp"

namespace halvora::lib {

// Assembles the application and runs it; never returns. `args` are the process's
// arguments after the program name ("--automation" lets a WebDriver drive the windows).
[[noreturn]] void run(const std::vector<std::string>& args);

// The five managed state objects, in their order, with their initial contents.
void manage_state(shell::Builder& builder);
// The plugins the application is built with, in their order of start-up (each one's
// init() runs when the application is built). app_setup adds the autostart and
// global-shortcut plugins to the running application.
std::vector<std::unique_ptr<shell::Plugin>> program_plugins();
Status app_setup(shell::App& app);
// Opens the dashboard as soon as the platform is up (shown and focused), so that its page
// loads while the rest starts; does nothing when it exists or cannot be made (app_setup
// then tries again and reports it).
void open_dashboard_first(shell::App& app);
Status setup_main_window(shell::App& app);
// The host configuration, grants and embedded front end.
Result<shell::AppContext> build_app_context();

}  // namespace halvora::lib
