#pragma once
// The table of the application's commands.
#include "shell/bridge/commands.hpp"

namespace halvora::lib {

// Every command of the application: the window commands of this module and the
// commands each module adds with their kinds.
shell::CommandSet command_table();

}  // namespace halvora::lib
