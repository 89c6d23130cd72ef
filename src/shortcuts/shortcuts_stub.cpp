/*
 * Empty shortcut entry points: no command is added, and the plugin step reports success.
 */
#include "shortcuts/shortcuts.hpp"

namespace halvora::shortcuts {
void register_shortcut_commands(shell::CommandSet&) {}
Status add_global_shortcut_plugin(shell::App&) { return ok(); }
void init_shortcuts_state(shell::App&) {}
}  // namespace halvora::shortcuts
