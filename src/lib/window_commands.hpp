#pragma once
// The overlay and dashboard windows and the commands that act on them. All run on
// the main thread.
#include <cstdint>
#include <memory>
#include <string>

#include "shell/app.hpp"

namespace halvora::lib {

Status open_overlay(shell::App& app);
// open_overlay asked for by a page (its command, or its emit of the bar's visibility): carried
// out only right after a user action the program saw (App::take_user_activation), so a page in
// the background cannot take the keyboard from the window the user types in.
Status open_overlay_for_page(shell::App& app);
inline constexpr const char* kOverlayNeedsUserAction =
    "Failed to show overlay: a page may show it only right after a click, a key or a shortcut of Halvora";
// open_dashboard and toggle_dashboard asked for by a page: held to the same rule, for a show;
// a page may hide the dashboard at any time.
Status open_dashboard_for_page(shell::App& app);
Status toggle_dashboard_for_page(shell::App& app);
inline constexpr const char* kDashboardNeedsUserAction =
    "Failed to show dashboard window: a page may show it only right after a click, a key or a shortcut of Halvora";
// Starts the bar's page, hidden, unless it has started: its first show is then drawn at once.
void preload_overlay(shell::App& app);
Status show_dashboard_window(shell::App& app);
Status toggle_dashboard(shell::App& app);
Status set_window_height(shell::App& app, const std::string& calling_window, std::uint32_t height);
// The calling window takes clicks and keys (`enabled`) or lets them pass to the windows
// below it; the bar's page keeps its window's input in step with its shown content. The
// bar's window only ever follows its visibility flag (`WindowVisibility`): a call that asks
// for input while the flag says hidden, or for none while it says shown, is refused and
// changes nothing.
Status set_window_input(shell::App& app, const std::string& calling_window, bool enabled);
Status set_always_on_top(shell::App& app, bool enabled);
Status set_app_icon_visibility(shell::App& app, bool visible);
void exit_app(shell::App& app);
Result<std::shared_ptr<shell::Window>> create_dashboard_window(shell::App& app);
// The dashboard's window-event handler: a close request hides the window instead.
bool hide_dashboard_on_close(shell::App& app, const std::string& label, shell::WindowEvent event);
// The bar's window-event handler: a close request (the window manager's close) hides the bar
// as its shortcut does, so its page, with the work it still has to save, stays.
bool hide_bar_on_close(shell::App& app, shell::WindowEvent event);
// The bar's page died. The page that replaces it starts as a page does, with its bar drawn: under
// a shown bar it focuses its input, as after the shortcut, so the keys typed next land there; a
// hidden bar's window leaves the screen until the bar is next shown (every show maps it), so the
// user never sees a bar that the program counts hidden.
void restore_bar_after_crash(shell::App& app, shell::WindowEvent event);

}  // namespace halvora::lib
