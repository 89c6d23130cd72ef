/*
 * Registers nothing, so the command set passed in stays as it was.
 */
#include "api/api_commands.hpp"

namespace halvora::api {
void register_api_commands(shell::CommandSet&) {}
}
