#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "capture/capture_state.hpp"
#include "shell/app.hpp"
#include "shell/bridge/commands.hpp"

namespace halvora::capture {

// start_screen_capture, capture_selected_area, close_overlay_window, capture_to_base64,
// capture_to_held, release_held_image.
void register_capture_commands(shell::CommandSet& commands);

inline constexpr std::string_view kOverlayLabelPrefix = "capture-overlay-";

// The command bodies. start_screen_capture, capture_selected_area and
// capture_to_base64 run on a runtime worker (they wait for the main thread);
// close_overlay_window runs on the main thread or any other.
Status start_screen_capture(shell::App& app);
// The selection covers the screen and takes the keyboard: a page starts it only right after a
// click, a key or a shortcut of the program's own (App::take_user_activation).
inline constexpr const char* kCaptureNeedsUserAction =
    "Failed to start screen capture: a page may start it only right after a click, a key or a shortcut of Halvora";
Result<std::string> capture_selected_area(shell::App& app, const SelectionCoords& coords, std::uint32_t monitor_index);
void close_overlay_window(shell::App& app);
Result<std::string> capture_to_base64(shell::App& app, const std::string& window_label);
// The same picture kept by the back end (App::held_images) instead of answered: answers
// {"id", "size"}, size being the length its base64 would have. Runtime worker.
Result<Json> capture_to_held(shell::App& app, const std::string& window_label);

// The first grab faults in the shared segment and the picture buffer on both sides of the
// X connection, which costs the first screenshot several hundred milliseconds on a busy
// machine. One grab in the background, the first time window `label` gets the focus,
// leaves them ready for the first press. Takes the window's event handler (one per label).
void warm_capture_on_focus(shell::App& app, const std::string& label);

}  // namespace halvora::capture
