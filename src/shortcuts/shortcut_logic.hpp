#pragma once
// The shortcut functions behind the commands and the plugin's handler. Except where
// noted they run on the main thread. Their messages go to the module's log.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/log.hpp"
#include "shell/plugins/global_shortcut/global_shortcut.hpp"
#include "shortcuts/shortcut_state.hpp"

namespace halvora::shortcuts {

namespace gs = shell::plugins::global_shortcut;

struct ShortcutBinding {
  std::string action;
  std::string key;
  bool enabled = false;
};
// Bindings in the order the page sent them.
struct ShortcutsConfig {
  std::vector<std::pair<std::string, ShortcutBinding>> bindings;
};
Result<ShortcutBinding> decode_json(const Json& value, std::type_identity<ShortcutBinding>);
Result<ShortcutsConfig> decode_json(const Json& value, std::type_identity<ShortcutsConfig>);

// The module's diagnostic lines: progress at info level, failures at error level.
inline spdlog::logger& shortcuts_log() { return shell::module_log("Halvora_lib::shortcuts"); }

Status update_shortcuts(shell::App& app, const ShortcutsConfig& config);
void unregister_all_shortcuts(shell::App& app, gs::Registry& registry);
bool validate_shortcut_key(const std::string& key);
std::map<std::string, std::string> get_registered_shortcuts(shell::App& app);
bool check_shortcuts_registered(shell::App& app);

// Press on the main thread; release on the plugin's release thread.
void on_global_shortcut(shell::App& app, const gs::Shortcut& shortcut, gs::ShortcutState state);
void handle_shortcut_action(shell::App& app, const std::string& action);
void start_window_move(shell::App& app, const std::string& direction);
// Any thread.
void stop_window_move(shell::App& app, const std::string& direction);
void stop_all_window_moves(shell::App& app);
// Runtime worker: one step now, then one every 16 ms until the flag is set.
void repeat_while_held(shell::App app, std::shared_ptr<std::atomic<bool>> stop, std::string direction);
// Any thread but the main one waits for the main loop.
void move_main_window_step(shell::App& app, const std::string& direction);

}  // namespace halvora::shortcuts
