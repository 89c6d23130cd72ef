/*
 * Shows, hides, resizes and adjusts the bar and the dashboard, looking windows up by label on each
 * call instead of keeping pointers to them. Requests from pages enter through the _for_page
 * functions, which check for a recent user action before a show and then pass control to the plain
 * functions. Failures travel back as a Status that names the failed step in front of its cause;
 * the window-event handlers have no Status to return, so they log a failed hide. Whether the bar
 * counts as shown is kept by the shortcuts module, and the functions here ask it rather than the
 * window.
 */
#include "lib/window_commands.hpp"

#include "lib/lib_log.hpp"
#include "shortcuts/shortcuts.hpp"

namespace halvora::lib {

namespace {
// Nothing is put between the two parts, so `text` has to bring its own ": " at the end.
Error with_cause(const char* text, const Error& cause) { return make_error(std::string(text) + cause.message); }
}  // namespace

// Without a bar window under either label this succeeds and does nothing. The order matters: the
// bar is revealed, its window shown, the window focused, and last the input inside it; a failed
// show or focus ends the call there, with the earlier steps left done.
Status open_overlay(shell::App& app) {
  auto window = app.window("main");
  if (!window) window = app.window("Halvora");
  if (!window) return ok();
  // The bar may be mapped with its content hidden (its shortcut, a close): that comes back first,
  // or the focus asked for below would be refused. A bar already shown is not told so again: the
  // page puts its panels away on every "shown", the call's and a kept answer among them.
  if (!shortcuts::bar_shown(app)) shortcuts::reveal_bar(app, *window);
  if (auto s = window->show(); !s) return with_cause("Failed to show overlay: ", s.error());
  if (auto s = window->set_focus(); !s) return with_cause("Failed to focus overlay: ", s.error());
  // The keys typed next go into the bar's input, as after its shortcut.
  shortcuts::focus_bar_input(app, *window);
  return ok();
}

Status open_overlay_for_page(shell::App& app) {
  // Checked before the user action, so a missing bar gives the same quiet success as open_overlay
  // and not a refusal.
  if (!app.window("main") && !app.window("Halvora")) return ok();
  if (!app.take_user_activation()) return make_error(kOverlayNeedsUserAction);
  return open_overlay(app);
}

Status open_dashboard_for_page(shell::App& app) {
  if (!app.take_user_activation()) return make_error(kDashboardNeedsUserAction);
  return show_dashboard_window(app);
}

// Visibility decides whether a user action is needed. A visible dashboard will be hidden, so the
// toggle goes ahead at once; a hidden or missing one would end in a show, so both fall through to
// the check below.
Status toggle_dashboard_for_page(shell::App& app) {
  if (auto window = app.window("dashboard")) {
    auto visible = window->is_visible();
    if (!visible) return with_cause("Failed to check dashboard visibility: ", visible.error());
    if (*visible) return toggle_dashboard(app);
  }
  if (!app.take_user_activation()) return make_error(kDashboardNeedsUserAction);
  return toggle_dashboard(app);
}

void preload_overlay(shell::App& app) {
  auto window = app.window("main");
  if (!window) window = app.window("Halvora");
  if (window) window->start_page();
}

// The window is made hidden and unfocused; the caller shows and focuses it. Errors come back
// without a prefix, because callers add their own or log. It does not look for an existing
// dashboard, so callers do that first.
Result<std::shared_ptr<shell::Window>> create_dashboard_window(shell::App& app) {
  shell::WindowOptions o;
  o.label = "dashboard";
  o.url = "/chats";
  o.title = "Halvo AI - Dashboard";
  o.decorations = true;
  o.center = true;
  o.size = {800, 600};
  o.min_size = shell::LogicalSize{800, 600};
  o.visible = false;
  o.focus = false;
  o.content_protected = true;
  o.microphone = true;  // the chat's voice input
  auto window = app.create_window(o);
  if (!window) return window.error();
  // With this handler a close leaves the window and its page in place, so a later show finds it by
  // label and need not create it again.
  app.on_window_event("dashboard",
                      [app](shell::WindowEvent e) mutable { return hide_dashboard_on_close(app, "dashboard", e); });
  return window;
}

// Returns true for a close request even when the hide failed or the window is gone, so the request
// counts as handled either way; other events return false and are left alone.
bool hide_dashboard_on_close(shell::App& app, const std::string& label, shell::WindowEvent event) {
  if (event != shell::WindowEvent::close_requested) return false;
  if (auto window = app.window(label)) {
    if (auto s = window->hide(); !s)
      lib_log().error("Failed to hide dashboard window on close: {}", s.message());
  }
  return true;
}

// app_setup calls this and then hide_bar_on_close for each event of the bar. The two react to
// different events, so at most one of them acts.
void restore_bar_after_crash(shell::App& app, shell::WindowEvent event) {
  if (event != shell::WindowEvent::page_terminated) return;
  auto window = app.window("main");
  if (!window) return;
  if (shortcuts::bar_shown(app)) return shortcuts::focus_bar_input(app, *window);
  if (auto s = window->hide(); !s) lib_log().error("Failed to hide the hidden bar's window: {}", s.message());
}

bool hide_bar_on_close(shell::App& app, shell::WindowEvent event) {
  if (event != shell::WindowEvent::close_requested) return false;
  shortcuts::hide_bar(app);
  return true;
}

// Also serves as the dashboard opener that app_setup gives to the shortcuts. An existing window is
// reused, and one is created only when the label finds none.
Status show_dashboard_window(shell::App& app) {
  if (auto window = app.window("dashboard")) {
    if (auto s = window->show(); !s) return with_cause("Failed to show dashboard window: ", s.error());
    if (auto s = window->set_focus(); !s) return with_cause("Failed to focus dashboard window: ", s.error());
    return ok();
  }
  auto created = create_dashboard_window(app);
  if (!created) return with_cause("Failed to create dashboard window: ", created.error());
  if (auto s = (*created)->show(); !s) return with_cause("Failed to show new dashboard window: ", s.error());
  if (auto s = (*created)->set_focus(); !s) return with_cause("Failed to focus new dashboard window: ", s.error());
  return ok();
}

Status toggle_dashboard(shell::App& app) {
  auto window = app.window("dashboard");
  if (!window) return show_dashboard_window(app);
  auto visible = window->is_visible();
  // If the visibility cannot be read, the toggle stops here, since a guess could hide a window the
  // user wants or show one unasked.
  if (!visible) return with_cause("Failed to check dashboard visibility: ", visible.error());
  if (*visible) {
    if (auto s = window->hide(); !s) return with_cause("Failed to hide dashboard window: ", s.error());
    return ok();
  }
  if (auto s = window->show(); !s) return with_cause("Failed to show dashboard window: ", s.error());
  if (auto s = window->set_focus(); !s) return with_cause("Failed to focus dashboard window: ", s.error());
  return ok();
}

Status set_window_height(shell::App& app, const std::string& calling_window, std::uint32_t height) {
  auto window = app.window(calling_window);
  if (!window) return make_error("Failed to resize window: window not found");
  // The width is the same for whichever window calls: a height of 300 asks for 600 x 300.
  if (auto s = window->set_inner_size({600.0, static_cast<double>(height)}); !s)
    return with_cause("Failed to resize window: ", s.error());
  return ok();
}

Status set_window_input(shell::App& app, const std::string& calling_window, bool enabled) {
  auto window = app.window(calling_window);
  if (!window) return make_error("Failed to set window input: window not found");
  // Only the bar is held to its visibility flag; other windows go straight to the change. Shown
  // with `enabled` true and hidden with `enabled` false pass, and the two mixed cases are refused
  // before the window is touched.
  if (calling_window == "main") {
    const bool shown = shortcuts::bar_shown(app);
    // Whether the bar shows is the back end's to say: its page may only ask for what that says.
    if (enabled && !shown) return make_error("Failed to set window input: the bar is hidden");
    if (!enabled && shown) return make_error("Failed to set window input: the bar is shown");
  }
  // The window's setting has the opposite sense: `enabled` true becomes ignore-input false.
  if (auto s = window->set_ignore_input(!enabled); !s) return with_cause("Failed to set window input: ", s.error());
  return ok();
}

Status set_always_on_top(shell::App& app, bool enabled) {
  auto window = app.window("main");
  if (!window) return make_error("Main window not found");
  if (auto s = window->set_always_on_top(enabled); !s) return with_cause("Failed to set always on top: ", s.error());
  return ok();
}

Status set_app_icon_visibility(shell::App& app, bool visible) {
  auto window = app.window("main");
  // Unlike set_always_on_top, a missing window is logged and reported as success, so the page's
  // call does not fail over it.
  if (!window) {
    lib_log().warn("Main window not found on Windows");
    return ok();
  }
  // Inverted as well: a visible icon means the taskbar entry is not skipped.
  if (auto s = window->set_skip_taskbar(!visible); !s)
    return with_cause("Failed to set taskbar visibility: ", s.error());
  return ok();
}

void exit_app(shell::App& app) { app.exit(0); }

}  // namespace halvora::lib
