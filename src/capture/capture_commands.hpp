#pragma once
#include "shell/bridge/commands.hpp"

namespace halvora::capture {
// start_screen_capture, capture_selected_area, close_overlay_window, capture_to_base64.
void register_capture_commands(shell::CommandSet& commands);
}
