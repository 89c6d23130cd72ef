#pragma once
// Factories of the shell's plugins. Each reads its settings from the host
// configuration (App::config().plugins[name]) in init().
#include <memory>

#include "shell/plugin.hpp"
#include "shell/plugins/sql/sql_plugin.hpp"

namespace halvora::shell::plugins {

// make_sql_plugin ("sql"): shell/plugins/sql/sql_plugin.hpp
std::unique_ptr<Plugin> make_opener_plugin();       // "opener"
std::unique_ptr<Plugin> make_updater_plugin();      // "updater"
std::unique_ptr<Plugin> make_http_plugin();         // "http"
std::unique_ptr<Plugin> make_keychain_plugin();     // "keychain"
std::unique_ptr<Plugin> make_shell_plugin();        // "shell"
std::unique_ptr<Plugin> make_fs_plugin();           // "fs"
std::unique_ptr<Plugin> make_analytics_plugin();    // "posthog"
std::unique_ptr<Plugin> make_machine_uid_plugin();  // "machine-uid"
std::unique_ptr<Plugin> make_path_plugin();         // "path"
std::unique_ptr<Plugin> make_window_plugin();       // "window"
std::unique_ptr<Plugin> make_app_plugin();          // "app"
std::unique_ptr<Plugin> make_autostart_plugin();    // "autostart"

}  // namespace halvora::shell::plugins
