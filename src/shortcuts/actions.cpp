#include <algorithm>
#include <chrono>
#include <limits>

#include "shortcuts/shortcut_logic.hpp"
#include "shortcuts/shortcuts.hpp"

namespace halvora::shortcuts {

namespace {

constexpr std::string_view move_prefix = "move_window_";
constexpr std::int32_t step_pixels = 12;
constexpr std::chrono::milliseconds step_interval{16};

bool starts_with_move(const std::string& action) { return action.compare(0, move_prefix.size(), move_prefix) == 0; }

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The bar's page may not have loaded yet: it starts now, and the event waits for its listener.
void emit_via_bar(shell::App& app, shell::Window& bar, const char* event, Json payload) {
  bar.start_page();
  app.emit_via(bar.label(), event, std::move(payload));
}

void emit_main(shell::App& app, const char* event, Json payload) {
  if (auto main = app.window("main"))
    emit_via_bar(app, *main, event, std::move(payload));
  else
    app.emit_via("main", event, std::move(payload));
}

// The bar's content and its window's input go and come back together: the page hides or
// shows the content on the event; the window, which stays mapped, stops or starts taking
// clicks and keys, so a hidden bar's clicks go to whatever lies below it, and the keyboard
// it held goes back to the window the user came from.
void set_bar_shown(shell::App& app, shell::Window& bar, bool shown) {
  emit_via_bar(app, bar, "toggle-window-visibility", shown);
  if (auto s = bar.set_ignore_input(!shown); !s)
    shortcuts_log().error("Failed to {} the window's input: {}", shown ? "restore" : "take away", s.message());
}

// "system_audio" and "audio_recording": bring a hidden overlay forward, then tell the page.
// Hidden by its shortcut or a close, the bar stays mapped with its content put away: that
// comes back too, or the page would act unseen and the focus asked for be refused.
void show_then_emit(shell::App& app, shell::Window& main, const char* event, bool report_show_failure) {
  auto visible = main.is_visible();
  const bool unmapped = visible && !*visible;
  if (unmapped) {
    if (auto s = main.show(); !s) {
      if (report_show_failure) shortcuts_log().error("Failed to show window: {}", s.message());
      return;
    }
  }
  const bool content_hidden = !bar_shown(app);
  if (content_hidden) reveal_bar(app, main);
  if (unmapped || content_hidden) {
    if (auto s = main.set_focus(); !s) shortcuts_log().error("Failed to focus window: {}", s.message());
  }
  emit_main(app, event, Json::object());
}

void toggle_dashboard_action(shell::App& app) {
  auto dashboard = app.window("dashboard");
  if (!dashboard) {
    auto& opener = app.state<RegisteredShortcuts>().hooks.show_dashboard;
    Status s = opener ? opener(app) : Status(make_error("no dashboard opener"));
    if (s)
      shortcuts_log().info("Dashboard window created and shown successfully");
    else
      shortcuts_log().error("Failed to create/show dashboard window: {}", s.message());
    return;
  }
  auto visible = dashboard->is_visible();
  if (!visible) {
    shortcuts_log().error("Failed to check dashboard visibility: {}", visible.message());
    return;
  }
  if (*visible) {
    if (auto s = dashboard->hide(); !s) shortcuts_log().error("Failed to hide dashboard window: {}", s.message());
    return;
  }
  if (auto s = dashboard->show(); !s) shortcuts_log().error("Failed to show dashboard window: {}", s.message());
  if (auto s = dashboard->set_focus(); !s) shortcuts_log().error("Failed to focus dashboard window: {}", s.message());
}

// Whether the press of `action` now hides the bar or the dashboard.
bool hides_a_window(shell::App& app, const std::string& action) {
  if (action == "toggle_window") return app.window("main") && bar_shown(app);
  if (action != "toggle_dashboard") return false;
  auto dashboard = app.window("dashboard");
  if (!dashboard) return false;
  auto visible = dashboard->is_visible();
  return visible && *visible;
}

}  // namespace

void on_global_shortcut(shell::App& app, const gs::Shortcut& shortcut, gs::ShortcutState state) {
  std::string action;
  {
    auto& registered = app.state<RegisteredShortcuts>();
    std::lock_guard lock(registered.mutex);
    for (const auto& [name, text] : registered.by_action) {
      auto parsed = gs::parse_shortcut(text);
      if (parsed && *parsed == shortcut) {
        action = name;
        break;
      }
    }
  }
  if (action.empty()) return;
  // A press is the user's own action: the page's answer to it may bring the bar forward. One
  // that puts a window away says the user is done with it: it grants nothing, and ends what an
  // earlier action granted.
  if (state == gs::ShortcutState::pressed) {
    if (hides_a_window(app, action))
      app.spend_user_activation();
    else
      app.note_user_action();
  }
  const bool is_move = starts_with_move(action);
  if (state == gs::ShortcutState::released) {
    if (is_move) stop_window_move(app, action.substr(move_prefix.size()));
    return;
  }
  if (is_move) return start_window_move(app, action.substr(move_prefix.size()));
  shortcuts_log().info("Shortcut triggered: {}", action);
  handle_shortcut_action(app, action);
}

void handle_shortcut_action(shell::App& app, const std::string& action) {
  if (action == "toggle_dashboard") return toggle_dashboard_action(app);
  auto main = app.window("main");
  if (!main) return;

  if (action == "screenshot") {
    emit_main(app, "trigger-screenshot", Json::object());
  } else if (action == "focus_input") {
    auto visible = main->is_visible();
    if (visible && !*visible) (void)main->show();
    if (!bar_shown(app)) reveal_bar(app, *main);
    (void)main->set_focus();
    emit_main(app, "focus-text-input", Json::object());
  } else if (action == "system_audio") {
    show_then_emit(app, *main, "toggle-system-audio", true);
  } else if (action == "audio_recording") {
    show_then_emit(app, *main, "start-audio-recording", false);
  } else if (action == "toggle_window") {
    auto& visibility = app.state<WindowVisibility>();
    std::lock_guard lock(visibility.mutex);
    visibility.visible = !visibility.visible;
    const bool now = visibility.visible;
    set_bar_shown(app, *main, now);
    // Becoming visible brings it forward.
    if (now) {
      if (auto s = main->show(); !s) shortcuts_log().error("Failed to show window: {}", s.message());
      if (auto s = main->set_focus(); !s) shortcuts_log().error("Failed to focus window: {}", s.message());
      emit_main(app, "focus-text-input", Json::object());
    }
  } else {
    emit_main(app, "custom-shortcut-triggered", Json{{"action", action}});
  }
}

bool bar_shown(shell::App& app) {
  auto& visibility = app.state<WindowVisibility>();
  std::lock_guard lock(visibility.mutex);
  return visibility.visible;
}

void reveal_bar(shell::App& app, shell::Window& bar) {
  auto& visibility = app.state<WindowVisibility>();
  std::lock_guard lock(visibility.mutex);
  visibility.visible = true;
  set_bar_shown(app, bar, true);
}

void focus_bar_input(shell::App& app, shell::Window& bar) {
  emit_via_bar(app, bar, "focus-text-input", Json::object());
}

void hide_bar(shell::App& app) {
  auto main = app.window("main");
  if (!main) return;
  auto& visibility = app.state<WindowVisibility>();
  std::lock_guard lock(visibility.mutex);
  visibility.visible = false;
  set_bar_shown(app, *main, false);
}

void start_window_move(shell::App& app, const std::string& direction) {
  auto& moves = app.state<MoveWindowState>();
  std::lock_guard lock(moves.mutex);
  if (moves.stop_flags.count(direction)) return;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  app.runtime().spawn([app, flag, direction] { repeat_while_held(app, flag, direction); });
  moves.stop_flags.emplace(direction, std::move(flag));
}

void stop_window_move(shell::App& app, const std::string& direction) {
  auto& moves = app.state<MoveWindowState>();
  std::lock_guard lock(moves.mutex);
  auto it = moves.stop_flags.find(direction);
  if (it == moves.stop_flags.end()) return;
  it->second->store(true);
  moves.stop_flags.erase(it);
}

void stop_all_window_moves(shell::App& app) {
  auto& moves = app.state<MoveWindowState>();
  std::lock_guard lock(moves.mutex);
  for (auto& [direction, flag] : moves.stop_flags) flag->store(true);
  moves.stop_flags.clear();
}

// Each step re-arms a timer instead of sleeping, so held keys do not tie up workers.
void repeat_while_held(shell::App app, std::shared_ptr<std::atomic<bool>> stop, std::string direction) {
  if (stop->load()) return;
  move_main_window_step(app, direction);
  app.runtime().after(step_interval, [app, stop = std::move(stop), direction = std::move(direction)]() mutable {
    repeat_while_held(std::move(app), std::move(stop), std::move(direction));
  });
}

Status move_main_window(shell::App& app, const std::string& direction, std::int32_t step) {
  auto main = app.window("main");
  if (!main) return make_error("Main window not found");
  auto pos = main->outer_position();
  if (!pos) return make_error("Failed to get window position: " + pos.message());
  std::int64_t x = pos->x, y = pos->y;
  if (direction == "up")
    y -= step;
  else if (direction == "down")
    y += step;
  else if (direction == "left")
    x -= step;
  else if (direction == "right")
    x += step;
  else
    return make_error("Invalid direction: " + direction);
  if (auto s = main->set_position({clamp_i32(x), clamp_i32(y)}); !s)
    return make_error("Failed to set window position: " + s.message());
  return ok();
}

void move_main_window_step(shell::App& app, const std::string& direction) {
  app.run_on_main_and_wait([&] {
    if (auto s = move_main_window(app, direction, step_pixels); !s) shortcuts_log().error("{}", s.message());
  });
}

}  // namespace halvora::shortcuts
