/*
 * Fills the registration function with an empty body, adding no commands.
 */
#include "capture/capture_commands.hpp"

namespace halvora::capture {
void register_capture_commands(shell::CommandSet&) {}
}
