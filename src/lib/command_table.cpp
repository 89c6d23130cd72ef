/*
 * Builds the table that ties command names to handlers. The window handlers here read their
 * arguments from the Invoke, call a function that does the work and reply through the responder,
 * with a rejection as soon as an argument cannot be read. The other modules then add their own
 * commands to the same set. No state is kept here: a handler gets the App and the calling window's
 * label with each call.
 */
#include "lib/command_table.hpp"

#include "api/api_commands.hpp"
#include "capture/capture_commands.hpp"
#include "lib/window_commands.hpp"
#include "settings_store/settings_commands.hpp"
#include "shell/bridge/args.hpp"
#include "shortcuts/shortcuts.hpp"
#include "speaker/commands/audio_commands.hpp"

namespace halvora::lib {

using shell::Args;
using shell::Invoke;

namespace {

void add_window_commands(shell::CommandSet& set) {
  // The reply comes before the exit, which may leave no later chance to settle the page's call.
  set.add("exit_app", shell::CommandKind::sync, [](Invoke& inv, shell::App& app) {
    inv.responder.resolve(nullptr);
    exit_app(app);
  });
  // Arguments are read one at a time, so when both are bad the page hears about the direction
  // alone, and the window is not moved.
  set.add("move_window", shell::CommandKind::sync, [](Invoke& inv, shell::App& app) {
    Args args(inv);
    auto direction = args.required<std::string>("direction");
    if (!direction) return inv.responder.reject(direction.message());
    auto step = args.required<std::int32_t>("step");
    if (!step) return inv.responder.reject(step.message());
    inv.responder.answer(shortcuts::move_main_window(app, *direction, *step));
  });
  // Bound to the form made for pages: open_overlay itself does not ask for a user action, so
  // binding that one would let a background page take the keyboard.
  set.add("open_overlay", shell::CommandKind::sync,
          [](Invoke& inv, shell::App& app) { inv.responder.answer(open_overlay_for_page(app)); });
  set.add("preload_overlay", shell::CommandKind::sync, [](Invoke& inv, shell::App& app) {
    preload_overlay(app);
    inv.responder.resolve(nullptr);
  });
  // The calling window may have no entry any more; the call is then still resolved, as there is
  // nothing left to tell.
  set.add("page_takes_keys", shell::CommandKind::sync, [](Invoke& inv, shell::App& app) {
    if (auto window = app.window(inv.window_label)) window->page_takes_keys();
    inv.responder.resolve(nullptr);
  });
  set.add("open_dashboard", shell::CommandKind::sync,
          [](Invoke& inv, shell::App& app) { inv.responder.answer(open_dashboard_for_page(app)); });
  set.add("toggle_dashboard", shell::CommandKind::sync,
          [](Invoke& inv, shell::App& app) { inv.responder.answer(toggle_dashboard_for_page(app)); });
  // The window is named by the call's own label, not by an argument, so a page resizes the window
  // it runs in and cannot pick another.
  set.add("set_window_height", shell::CommandKind::sync, [](Invoke& inv, shell::App& app) {
    auto height = Args(inv).required<std::uint32_t>("height");
    if (!height) return inv.responder.reject(height.message());
    inv.responder.answer(set_window_height(app, inv.window_label, *height));
  });
  set.add("set_window_input", shell::CommandKind::sync, [](Invoke& inv, shell::App& app) {
    auto enabled = Args(inv).required<bool>("enabled");
    if (!enabled) return inv.responder.reject(enabled.message());
    inv.responder.answer(set_window_input(app, inv.window_label, *enabled));
  });
  set.add("set_always_on_top", shell::CommandKind::sync, [](Invoke& inv, shell::App& app) {
    auto enabled = Args(inv).required<bool>("enabled");
    if (!enabled) return inv.responder.reject(enabled.message());
    inv.responder.answer(set_always_on_top(app, *enabled));
  });
  set.add("set_app_icon_visibility", shell::CommandKind::sync, [](Invoke& inv, shell::App& app) {
    auto visible = Args(inv).required<bool>("visible");
    if (!visible) return inv.responder.reject(visible.message());
    inv.responder.answer(set_app_icon_visibility(app, *visible));
  });
  set.add("get_app_version", shell::CommandKind::sync,
          [](Invoke& inv, shell::App& app) { inv.responder.resolve(app.config().version); });
}

}  // namespace

// Each call builds a fresh set and hands it over by value. run() moves it into a shared pointer,
// which keeps the handlers alive for both the invoke and the page-gone callbacks.
shell::CommandSet command_table() {
  shell::CommandSet set;
  add_window_commands(set);
  shortcuts::register_shortcut_commands(set);
  settings_store::register_settings_commands(set);
  api::register_api_commands(set);
  capture::register_capture_commands(set);
  speaker::register_audio_commands(set);
  return set;
}

}  // namespace halvora::lib
