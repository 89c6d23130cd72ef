#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "shell/app.hpp"
#include "shell/bridge/commands.hpp"

namespace halvora::shortcuts {

// update_shortcuts, validate_shortcut_key, get_registered_shortcuts, check_shortcuts_registered.
void register_shortcut_commands(shell::CommandSet& commands);
// Adds the global-shortcut plugin with on_global_shortcut as its handler (set-up hook).
Status add_global_shortcut_plugin(shell::App& app);
void init_shortcuts_state(shell::App& app);
// How "toggle_dashboard" shows a missing dashboard; set by the set-up hook.
void set_dashboard_opener(shell::App& app, std::function<Status(shell::App&)> show_dashboard);
// Moves the main window `step` pixels "up", "down", "left" or "right" (the move_window
// command and the held move shortcuts). Main thread.
Status move_main_window(shell::App& app, const std::string& direction, std::int32_t step);
// Hides the bar as "toggle_window" does: the page hides its content, the window stays mapped
// and takes no input, its page and the page's work stay; the next "toggle_window" shows it.
// Nothing without the window "main". Main thread.
void hide_bar(shell::App& app);
// Whether the bar's content shows, as its shortcut, a close and the pages' visibility events left it.
bool bar_shown(shell::App& app);
// The bar's content shows again and its window takes clicks and keys, whatever hid it; the
// next "toggle_window" hides it. It neither maps nor focuses the window. Main thread.
void reveal_bar(shell::App& app, shell::Window& bar);
// Tells the bar's page to put the keyboard in its text input (once the window has the focus).
void focus_bar_input(shell::App& app, shell::Window& bar);

}  // namespace halvora::shortcuts
