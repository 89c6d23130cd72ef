#pragma once
#include "shell/bridge/commands.hpp"

namespace halvora::settings_store {
// secure_storage_get, secure_storage_save, secure_storage_remove.
void register_settings_commands(shell::CommandSet& commands);
}  // namespace halvora::settings_store
