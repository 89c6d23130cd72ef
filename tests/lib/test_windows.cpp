// Window commands, start-up placement and the dashboard's life, on the fake desktop.
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/program_options.hpp"
#include "lib/run.hpp"
#include "lib/window_commands.hpp"
#include "shortcuts/shortcut_state.hpp"

using halvora::Json;
using halvora::shell::Monitor;
using halvora::shell::PhysicalPosition;
using halvora::test_support::program_options;
using halvora::test_support::TestHost;

namespace {
// Height and y are fixed at 1080 and 0, so the placement cases below differ only in width, primary
// flag and horizontal offset.
Monitor monitor(std::uint32_t width, bool primary = true, std::int32_t x = 0) {
  Monitor m;
  m.size = {width, 1080};
  m.position = {x, 0};
  m.primary = primary;
  return m;
}
}  // namespace

TEST(SetupMainWindow, PlacesTheOverlayCentredBelowTheTopOfThePrimaryMonitor) {
  struct Case {
    std::vector<Monitor> monitors;
    double overlay_width;
    std::optional<PhysicalPosition> expected;  // none: not moved
  };
  // The expected x is the monitor's own x plus half of what the overlay leaves free: (1920 - 600)
  // / 2 = 660. Halves are cut towards zero, not rounded down: 1319 / 2 gives 659, and an overlay
  // wider than its monitor gives -101 / 2 = -50. In the two-monitor case the primary starts at x
  // 1920, so its offset is added to (1280 - 600) / 2 = 340. Without a primary monitor the overlay
  // stays where it was.
  const Case cases[] = {
      {{monitor(1920)}, 600, PhysicalPosition{660, 54}},
      {{monitor(1920)}, 601, PhysicalPosition{659, 54}},
      {{monitor(500)}, 601, PhysicalPosition{-50, 54}},
      {{monitor(1920, false), monitor(1280, true, 1920)}, 600, PhysicalPosition{1920 + 340, 54}},
      {{monitor(1920, false)}, 600, std::nullopt},
  };
  for (const auto& c : cases) {
    TestHost f(program_options(c.monitors));
    auto main = f.window("main");
    // The overlay starts visible and at a spot no placement yields, so that hiding it shows up,
    // and a case without a primary monitor can tell "not moved" from "moved to the origin".
    main->logical_size.width = c.overlay_width;
    main->visible = true;
    main->position = {7, 7};
    ASSERT_TRUE(halvora::lib::setup_main_window(f.app));
    EXPECT_FALSE(main->visible);
    EXPECT_EQ(main->position, c.expected.value_or(PhysicalPosition{7, 7}));
  }
}

TEST(SetupMainWindow, FallsBackToHalvoraThenAnyWindowAndFailsWithNone) {
  {
    // With false the host starts without its declared windows, so there is no "main" and the
    // set-up has to take the window labelled "Halvora".
    TestHost f(program_options({monitor(1920)}, false));
    halvora::shell::WindowOptions o;
    o.label = "Halvora";
    o.size = {600, 54};
    ASSERT_TRUE(f.app.create_window(o));
    ASSERT_TRUE(halvora::lib::setup_main_window(f.app));
    EXPECT_EQ(f.window("Halvora")->position, (PhysicalPosition{660, 54}));
  }
  {
    // No window at all: app_setup puts its own prefix before the reason from setup_main_window and
    // stops there, before any dashboard is made.
    TestHost f(program_options({monitor(1920)}, false));
    auto s = halvora::lib::app_setup(f.app);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), "Failed to setup main window: No window found");
    EXPECT_EQ(f.window("dashboard"), nullptr);
  }
  {
    TestHost f{program_options()};
    // A failed monitor query is an error, unlike a list without a primary monitor, which leaves
    // the overlay unmoved and succeeds. Called directly, setup_main_window passes the reason on
    // without app_setup's prefix.
    f.platform->monitors_error = halvora::make_error("monitor query failed");
    auto s = halvora::lib::setup_main_window(f.app);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), "monitor query failed");
  }
}

namespace {
// The set-up hook ends by adding the global-shortcut plugin, which needs a real X
// display; on the fake desktop only that last step may fail.
void expect_setup_ok_up_to_shortcuts(halvora::shell::App& app) {
  // Searching backwards from position 0 can match only at the very start, so this checks the
  // prefix and leaves the reason after it free. A set-up that succeeds entirely passes too.
  auto s = halvora::lib::app_setup(app);
  if (!s) {
    EXPECT_EQ(s.message().rfind("Failed to initialize global shortcut plugin", 0), 0u) << s.message();
  }
}
}  // namespace

TEST(AppSetup, ShowsTheDashboardOrGoesOnWithoutIt) {
  {
    TestHost f{program_options()};
    expect_setup_ok_up_to_shortcuts(f.app);
    auto dash = f.window("dashboard");
    ASSERT_NE(dash, nullptr);
    EXPECT_TRUE(dash->visible);
    EXPECT_TRUE(dash->focused);
    EXPECT_EQ(dash->options.url, "/chats");
    EXPECT_EQ(dash->options.title, "Halvo AI - Dashboard");
    EXPECT_EQ(dash->logical_size.width, 800);
    EXPECT_EQ(dash->logical_size.height, 600);
    EXPECT_FALSE(f.window("main")->visible);
  }
  {
    TestHost f{program_options()};
    // Set after the host is built, so "main" already exists and the dashboard is the window that
    // fails. The set-up logs this and goes on instead of returning it as an error.
    f.platform->create_error = halvora::make_error("no more windows");
    halvora::test_support::LogCapture log("Halvora_lib");
    expect_setup_ok_up_to_shortcuts(f.app);
    EXPECT_NE(log.text().find("Failed to pre-create dashboard window on startup\n"),
              std::string::npos);
    EXPECT_EQ(f.window("dashboard"), nullptr);
    f.platform->create_error.reset();
    // In these tests a user action is noted before each command that is expected to bring a window
    // forward; the toggle that only hides goes without one. As no dashboard exists yet, this
    // toggle has to create it as well as show and focus it.
    f.app.note_user_action();
    auto r = f.call("main", "toggle_dashboard");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(f.window("dashboard")->visible);
    EXPECT_TRUE(f.window("dashboard")->focused);
  }
}

// The program's order: the dashboard opens first, then the declared overlay and the set-up
// hook, which leaves that dashboard as it is; the end state is the set-up's own.
TEST(AppSetup, TheDashboardOpenedFirstIsKeptAndTheOverlayPlacedAndHidden) {
  {
    // The declared windows are held back here and created by the loop further down, so the
    // dashboard opens while there is no overlay.
    TestHost f(program_options({monitor(1920)}, false));
    halvora::lib::open_dashboard_first(f.app);
    auto first = f.window("dashboard");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->visible);
    EXPECT_TRUE(first->focused);
    for (const auto& o : f.app.config().windows) ASSERT_TRUE(f.app.create_window(o));
    expect_setup_ok_up_to_shortcuts(f.app);
    // Both checks are needed: the pointer shows that the set-up made no second dashboard, and the
    // recorded calls show that it did not show or focus the first one again.
    EXPECT_EQ(f.window("dashboard"), first);
    EXPECT_EQ(first->calls, (std::vector<std::string>{"show", "set_focus"}));
    auto main = f.window("main");
    EXPECT_FALSE(main->visible);
    EXPECT_EQ(main->position, (PhysicalPosition{660, 54}));
    // The set-up must leave this state in place, with nothing registered or held, whether or not
    // its shortcut step succeeded. Its maps are read under its own mutex.
    auto& registered = f.app.state<halvora::shortcuts::RegisteredShortcuts>();
    std::lock_guard lock(registered.mutex);
    EXPECT_TRUE(registered.by_action.empty());
    EXPECT_TRUE(registered.held.empty());
  }
  {
    // A dashboard that cannot be made first is tried again by the set-up, which reports it once.
    TestHost f(program_options({monitor(1920)}, false));
    f.platform->create_error = halvora::make_error("no more windows");
    halvora::test_support::LogCapture log("Halvora_lib");
    // The failure here is silent: the log stays empty, and the later set-up finds no dashboard and
    // makes one.
    halvora::lib::open_dashboard_first(f.app);
    EXPECT_EQ(log.text(), "");
    f.platform->create_error.reset();
    for (const auto& o : f.app.config().windows) ASSERT_TRUE(f.app.create_window(o));
    expect_setup_ok_up_to_shortcuts(f.app);
    EXPECT_TRUE(f.window("dashboard")->visible);
  }
}

TEST(WindowCommands, MoveWindow) {
  TestHost f{program_options()};
  auto main = f.window("main");
  main->position = {100, 100};
  struct Case {
    const char* direction;
    std::int32_t step;
    PhysicalPosition expected;
  };
  // The cases share one window and build on each other, so their order matters: from {100, 100},
  // up 10 gives y 90, and up -10 moves back down to 100. Left 30 then gives x 70, which right 30
  // undoes.
  const Case cases[] = {{"up", 10, {100, 90}},
                        {"up", -10, {100, 100}},
                        {"down", 0, {100, 100}},
                        {"left", 30, {70, 100}},
                        {"right", 30, {100, 100}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(f.call("main", "move_window", {{"direction", c.direction}, {"step", c.step}}).ok);
    EXPECT_EQ(main->position, c.expected) << c.direction << " " << c.step;
  }
  // Directions are matched by exact case.
  EXPECT_EQ(f.call("main", "move_window", {{"direction", "UP"}, {"step", 1}}).error, "Invalid direction: UP");
  // The position is read before the direction is looked at.
  main->failures["outer_position"] = "gone";
  EXPECT_EQ(f.call("main", "move_window", {{"direction", "sideways"}, {"step", 1}}).error,
            "Failed to get window position: gone");
  // The read failure has to be cleared first, or the command would stop there and never reach
  // set_position.
  main->failures.clear();
  main->failures["set_position"] = "refused";
  EXPECT_EQ(f.call("main", "move_window", {{"direction", "up"}, {"step", 1}}).error,
            "Failed to set window position: refused");
  main->failures.clear();
  // No overflow at the ends of the coordinate range.
  main->position = {0, 2147483600};
  // The start is 47 short of the largest 32-bit value, so adding this step would overflow; the
  // result stops at 2147483647 instead of wrapping to a negative y.
  ASSERT_TRUE(f.call("main", "move_window", {{"direction", "down"}, {"step", 2147483647}}).ok);
  EXPECT_EQ(main->position.y, 2147483647);
}

TEST(WindowCommands, MissingMainWindowAndTheHalvoraFallback) {
  // The calls come from "x", which is no window of this host: the commands look up the overlay
  // themselves and do not act on their caller.
  TestHost f(program_options({monitor(1920)}, false));
  EXPECT_EQ(f.call("x", "move_window", {{"direction", "up"}, {"step", 1}}).error, "Main window not found");
  EXPECT_EQ(f.call("x", "set_always_on_top", {{"enabled", true}}).error, "Main window not found");
  EXPECT_TRUE(f.call("x", "open_overlay").ok);  // nothing to show: success
  {
    // Unlike the two commands above, this one treats a missing overlay as success and leaves just
    // a log line.
    halvora::test_support::LogCapture log("Halvora_lib");
    EXPECT_TRUE(f.call("x", "set_app_icon_visibility", {{"visible", true}}).ok);
    EXPECT_EQ(log.text(), "Main window not found on Windows\n");
  }

  halvora::shell::WindowOptions o;
  o.label = "Halvora";
  o.visible = false;
  ASSERT_TRUE(f.app.create_window(o));
  // The fallback label is not shared by all commands: move_window still insists on "main", while
  // open_overlay below accepts "Halvora".
  EXPECT_EQ(f.call("x", "move_window", {{"direction", "up"}, {"step", 1}}).error, "Main window not found");
  f.app.note_user_action();
  ASSERT_TRUE(f.call("x", "open_overlay").ok);
  EXPECT_TRUE(f.window("Halvora")->visible);
  EXPECT_TRUE(f.window("Halvora")->focused);
}

TEST(WindowCommands, FailureOrderings) {
  struct Case {
    const char* command;
    const char* failing_op;
    bool dashboard_visible;
    const char* error;
    std::vector<std::string> calls;  // operations the dashboard saw
  };
  // The recorded calls prove the order: show comes before set_focus, and a failed show ends the
  // command, so focus is not tried. A failed visibility check leaves the list empty, since neither
  // hide nor show follows it.
  const Case cases[] = {
      {"open_dashboard", "show", false, "Failed to show dashboard window: nope", {"show"}},
      {"open_dashboard", "set_focus", false, "Failed to focus dashboard window: nope", {"show", "set_focus"}},
      {"toggle_dashboard", "hide", true, "Failed to hide dashboard window: nope", {"hide"}},
      {"toggle_dashboard", "is_visible", true, "Failed to check dashboard visibility: nope", {}},
      {"toggle_dashboard", "show", false, "Failed to show dashboard window: nope", {"show"}},
      {"toggle_dashboard", "set_focus", false, "Failed to focus dashboard window: nope", {"show", "set_focus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.failing_op);
    TestHost f{program_options()};
    ASSERT_TRUE(halvora::lib::create_dashboard_window(f.app));
    auto dash = f.window("dashboard");
    // Setting the field directly puts the dashboard in its starting state without adding a "show"
    // to the recorded calls, which are compared exactly below.
    dash->visible = c.dashboard_visible;
    dash->failures[c.failing_op] = "nope";
    f.app.note_user_action();
    auto r = f.call("main", c.command);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(dash->calls, c.calls);
  }
  // A new dashboard that cannot be shown is not focused either.
  TestHost f{program_options()};
  f.app.note_user_action();
  auto r1 = f.call("main", "open_dashboard");
  ASSERT_TRUE(r1.ok);
  // close() really removes the window, whereas request_close() is turned into hiding. The next
  // open_dashboard must therefore create a new one and runs into the creation error.
  ASSERT_TRUE(f.window("dashboard")->close());
  f.platform->create_error = halvora::make_error("refused");
  f.app.note_user_action();
  EXPECT_EQ(f.call("main", "open_dashboard").error, "Failed to create dashboard window: refused");
  // Overlay show/focus failures.
  auto main = f.window("main");
  main->failures["show"] = "x";
  f.app.note_user_action();
  EXPECT_EQ(f.call("main", "open_overlay").error, "Failed to show overlay: x");
  // Assigning the whole map also drops the earlier "show" failure, so the command gets as far as
  // set_focus.
  main->failures = {{"set_focus", "y"}};
  f.app.note_user_action();
  EXPECT_EQ(f.call("main", "open_overlay").error, "Failed to focus overlay: y");
  main->failures = {{"set_always_on_top", "z"}};
  EXPECT_EQ(f.call("main", "set_always_on_top", {{"enabled", true}}).error, "Failed to set always on top: z");
  main->failures = {{"set_skip_taskbar", "w"}};
  EXPECT_EQ(f.call("main", "set_app_icon_visibility", {{"visible", true}}).error,
            "Failed to set taskbar visibility: w");
  main->failures = {{"set_inner_size", "v"}};
  EXPECT_EQ(f.call("main", "set_window_height", {{"height", 54}}).error, "Failed to resize window: v");
}

TEST(WindowCommands, ToggleAndCloseRequestKeepTheDashboard) {
  TestHost f{program_options()};
  f.app.note_user_action();
  ASSERT_TRUE(f.call("main", "open_dashboard").ok);
  auto dash = f.window("dashboard");
  ASSERT_TRUE(dash->visible);
  ASSERT_TRUE(f.call("main", "toggle_dashboard").ok);
  EXPECT_FALSE(dash->visible);
  f.app.note_user_action();
  ASSERT_TRUE(f.call("main", "toggle_dashboard").ok);
  EXPECT_TRUE(dash->visible);
  EXPECT_TRUE(dash->focused);
  EXPECT_TRUE(dash->request_close());  // prevented
  EXPECT_FALSE(dash->visible);
  EXPECT_FALSE(dash->destroyed);
  // Even when hiding fails, the close request is still prevented: the dashboard survives, and the
  // reason goes to the log because no caller is there to receive it.
  dash->failures["hide"] = "stuck";
  dash->visible = true;
  {
    halvora::test_support::LogCapture log("Halvora_lib");
    EXPECT_TRUE(dash->request_close());
    EXPECT_EQ(log.text(), "Failed to hide dashboard window on close: stuck\n");
  }
  f.app.note_user_action();
  ASSERT_TRUE(f.call("main", "open_dashboard").ok);
  // Comparing pointers shows that neither hiding nor the close requests led to a replacement
  // window.
  EXPECT_EQ(f.window("dashboard"), dash);  // the same window, page and all

  ASSERT_TRUE(f.call("main", "set_always_on_top", {{"enabled", true}}).ok);
  EXPECT_TRUE(f.window("main")->always_on_top);
  ASSERT_TRUE(f.call("main", "set_app_icon_visibility", {{"visible", true}}).ok);
  // The flag is the inverse of the argument: a visible icon means the taskbar is not skipped.
  EXPECT_FALSE(f.window("main")->skip_taskbar);
  ASSERT_TRUE(f.call("main", "set_app_icon_visibility", {{"visible", false}}).ok);
  EXPECT_TRUE(f.window("main")->skip_taskbar);
}
