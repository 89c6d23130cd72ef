/*
 * Registers no commands: the set passed in is left untouched.
 */
#include "settings_store/settings_commands.hpp"

namespace halvora::settings_store {
void register_settings_commands(shell::CommandSet&) {}
}
