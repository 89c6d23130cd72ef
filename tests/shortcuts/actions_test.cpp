// The shortcut handler, its actions and the window-move repeat on the in-memory platform.
#include <gtest/gtest.h>

#include <thread>

#include "shell/plugins/global_shortcut/fake_registry.hpp"
#include "shortcuts/shortcut_logic.hpp"
#include "shortcuts/test_app.hpp"

namespace halvora::shortcuts {
namespace {

using gs::FakeRegistry;
using testing::main_events;
using testing::shortcut_options;
using testing::TestHost;

// Drives the shortcut handler with parsed key combinations and checks the log lines, the events
// sent to the main window and the calls made on the fake windows. The fixture registers a fixed
// set of bindings through update_shortcuts first, because the handler acts on what has been
// registered; press then feeds one combination to the handler and returns the lines it wrote. The
// window-move tests also need the main loop drained, since a held key goes on stepping the window
// between presses. The state they look at, such as the window visibility and the stop flags, lives
// in the app. This helper dereferences the parse result unchecked, so it takes valid notation
// only.
gs::Shortcut sc(const char* text) { return *gs::parse_shortcut(text); }

// An app with the bindings already registered. The lambda keeps a pointer to this object, so a
// fixture must stay where it was built.
struct Fixture {
  explicit Fixture(bool with_main = true) : t(shortcut_options(with_main)) {
    auto& state = t.app.state<RegisteredShortcuts>();
    // The registry member is declared after the host but is already built here, since the
    // constructor body runs after the member initialisers. It has to be in place before
    // update_shortcuts below, which registers through it.
    state.hooks.registry = registry;
    // Stands in for opening the real dashboard window: it only counts, so a test can tell a newly
    // created dashboard from one that was toggled.
    state.hooks.show_dashboard = [this](shell::App&) -> Status {
      ++dashboard_opened;
      return ok();
    };
    // Three bindings are there for a special path. "foo" is no built-in action and ends in the
    // custom event, "move_window_x" names a direction that does not exist, and "move_window" holds
    // only a modifier, which the update expands to ctrl+up, ctrl+down, ctrl+left and ctrl+right.
    ShortcutsConfig config;
    for (auto [action, key] :
         std::initializer_list<std::pair<const char*, const char*>>{{"screenshot", "ctrl+shift+s"},
                                                                    {"focus_input", "ctrl+shift+i"},
                                                                    {"system_audio", "ctrl+shift+m"},
                                                                    {"audio_recording", "ctrl+shift+a"},
                                                                    {"toggle_window", "ctrl+backslash"},
                                                                    {"toggle_dashboard", "ctrl+shift+d"},
                                                                    {"foo", "alt+f"},
                                                                    {"move_window_x", "alt+x"},
                                                                    {"move_window", "ctrl"}})
      config.bindings.push_back({action, {action, key, true}});
    EXPECT_TRUE(update_shortcuts(t.app, config));
    // Leaves the event list empty, so a test sees only what its own presses cause.
    t.clear_events();
  }
  // Presses (on this, the main thread) and answers the lines written.
  std::vector<std::string> press(const char* text, gs::ShortcutState state = gs::ShortcutState::pressed) {
    // The log is opened just before the handler runs, so the answer holds the lines of this one
    // press and none from the setup.
    testing::ShortcutLog log;
    on_global_shortcut(t.app, sc(text), state);
    return testing::split_lines(log.text());
  }
  // Dereferences the window unchecked, so it must not be used on a fixture built without a main
  // window.
  shell::fake::FakeWindow& main() { return *t.window("main"); }

  // The constructor's own initialiser replaces this default, so the with_main argument decides
  // which options apply.
  TestHost t{shortcut_options()};
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
  int dashboard_opened = 0;
};

// An event as main_events lists it: a pair of name and payload. The payload is an empty object
// unless one is given, so ev("trigger-screenshot") stands for ["trigger-screenshot", {}].
Json ev(const char* name, Json payload = Json::object()) { return Json::array({name, std::move(payload)}); }

// Runs one press per row and compares four results: lines, events, final visibility and window
// calls. The rows differ mostly in what happens when the bar is hidden and when showing or
// focusing it fails.
TEST(ShortcutActions, EventsAndWindowEffects) {
  struct Case {
    const char* name;
    const char* key;
    bool main_visible;
    // Window operation to the error it fails with, for instance "show" to "nope".
    std::map<std::string, std::string> failures;
    Json events;
    std::vector<std::string> lines;
    // Whether the window itself ends up visible. A failed show leaves it hidden even where the
    // events are still sent.
    bool shown_after;
    // Only the show and set_focus calls, in order; other recorded operations are filtered out
    // before the comparison.
    std::vector<std::string> main_calls;
  };
  // The actions treat a failed show differently. focus_input ignores it, still tries to focus and
  // sends both events. system_audio and audio_recording stop there, with no focus call and no
  // event, and only system_audio writes a line about it. A failed focus does not stop
  // system_audio: the line is written and both events go out. When the bar is already visible,
  // system_audio sends just its own event and leaves the window alone.
  const std::vector<Case> cases = {
      {"screenshot",
       "ctrl+shift+s",
       false,
       {},
       Json::array({ev("trigger-screenshot")}),
       {"Shortcut triggered: screenshot"},
       false,
       {}},
      {"focus_input hidden",
       "ctrl+shift+i",
       false,
       {},
       Json::array({ev("toggle-window-visibility", true), ev("focus-text-input")}),
       {"Shortcut triggered: focus_input"},
       true,
       {"show", "set_focus"}},
      {"focus_input failures ignored",
       "ctrl+shift+i",
       false,
       {{"show", "no"}, {"set_focus", "no"}},
       Json::array({ev("toggle-window-visibility", true), ev("focus-text-input")}),
       {"Shortcut triggered: focus_input"},
       false,
       {"show", "set_focus"}},
      {"system_audio visible",
       "ctrl+shift+m",
       true,
       {},
       Json::array({ev("toggle-system-audio")}),
       {"Shortcut triggered: system_audio"},
       true,
       {}},
      {"system_audio hidden",
       "ctrl+shift+m",
       false,
       {},
       Json::array({ev("toggle-window-visibility", true), ev("toggle-system-audio")}),
       {"Shortcut triggered: system_audio"},
       true,
       {"show", "set_focus"}},
      {"system_audio show fails",
       "ctrl+shift+m",
       false,
       {{"show", "nope"}},
       Json::array(),
       {"Shortcut triggered: system_audio", "Failed to show window: nope"},
       false,
       {"show"}},
      {"system_audio focus fails",
       "ctrl+shift+m",
       false,
       {{"set_focus", "nope"}},
       Json::array({ev("toggle-window-visibility", true), ev("toggle-system-audio")}),
       {"Shortcut triggered: system_audio", "Failed to focus window: nope"},
       true,
       {"show", "set_focus"}},
      {"audio_recording hidden",
       "ctrl+shift+a",
       false,
       {},
       Json::array({ev("toggle-window-visibility", true), ev("start-audio-recording")}),
       {"Shortcut triggered: audio_recording"},
       true,
       {"show", "set_focus"}},
      {"audio_recording show fails quietly",
       "ctrl+shift+a",
       false,
       {{"show", "nope"}},
       Json::array(),
       {"Shortcut triggered: audio_recording"},
       false,
       {"show"}},
      {"custom action",
       "alt+f",
       false,
       {},
       Json::array({ev("custom-shortcut-triggered", {{"action", "foo"}})}),
       {"Shortcut triggered: foo"},
       false,
       {}},
      {"unmatched press", "alt+q", false, {}, Json::array(), {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per row, so the visibility, failures and calls of one row cannot reach the
    // next.
    Fixture f;
    // Set directly on the fake rather than by a press, so that no show call or event comes from
    // the preparation. The window's flag and the app's own visibility state have to agree.
    f.main().visible = c.main_visible;
    // A mapped bar is one its shortcut shows; hidden, its content comes back with it.
    f.t.app.state<WindowVisibility>().visible = c.main_visible;
    f.main().failures = c.failures;
    // Drops what the setup may have recorded, so the comparison below covers the press alone.
    f.main().calls.clear();
    EXPECT_EQ(f.press(c.key), c.lines);
    EXPECT_EQ(main_events(f.t), c.events);
    EXPECT_EQ(f.main().visible, c.shown_after);
    // Keeps the order of the two operations while passing over the others, so a row need not list
    // queries or input changes.
    std::vector<std::string> calls;
    for (const auto& op : f.main().calls)
      if (op == "show" || op == "set_focus") calls.push_back(op);
    EXPECT_EQ(calls, c.main_calls);
  }
}

// The same combination acts when pressed, so the release must add neither a line nor an event;
// otherwise one keystroke would count twice.
TEST(ShortcutActions, ReleaseOfNonMoveDoesNothing) {
  Fixture f;
  EXPECT_TRUE(f.press("ctrl+shift+s", gs::ShortcutState::released).empty());
  EXPECT_EQ(main_events(f.t), Json::array());
}

// Presses the toggle three times: show, hide, show again. The visibility that flips is the app's
// own state, not the window's mapped flag, which stays true after the second press.
TEST(ShortcutActions, ToggleWindowShowsWhenItBecomesVisible) {
  Fixture f;
  EXPECT_EQ(f.press("ctrl+backslash"), std::vector<std::string>{"Shortcut triggered: toggle_window"});
  EXPECT_EQ(main_events(f.t), Json::array({ev("toggle-window-visibility", true), ev("focus-text-input")}));
  EXPECT_TRUE(f.main().visible);
  EXPECT_TRUE(f.main().focused);
  EXPECT_FALSE(f.main().ignores_pointer);
  // Cleared between presses so that the next check sees the events of one toggle only.
  f.t.clear_events();
  f.press("ctrl+backslash");
  // Hiding sends one event; focus-text-input goes out only when the bar becomes visible.
  EXPECT_EQ(main_events(f.t), Json::array({ev("toggle-window-visibility", false)}));
  EXPECT_TRUE(f.main().visible);  // hiding is the page's
  // The hidden bar's window stays mapped: its clicks go to the windows below it, and its
  // keys to whatever the desktop focuses next.
  EXPECT_TRUE(f.main().ignores_pointer);
  EXPECT_TRUE(f.main().ignores_keyboard);
  EXPECT_FALSE(f.main().focused);
  f.t.clear_events();
  f.press("ctrl+backslash");
  // The third press must undo what hiding did to the pointer and the keyboard, or the bar would be
  // on screen without taking input.
  EXPECT_EQ(main_events(f.t), Json::array({ev("toggle-window-visibility", true), ev("focus-text-input")}));
  EXPECT_FALSE(f.main().ignores_pointer);
  EXPECT_FALSE(f.main().ignores_keyboard);
  EXPECT_TRUE(f.main().focused);
}

// A refused pointer change is written to the log but does not stop the toggle, neither on the way
// out nor on the way back.
TEST(ShortcutActions, ToggleWindowGoesOnWhenTheClicksCannotBePassedOn) {
  Fixture f;
  f.main().failures = {{"set_ignore_pointer", "no shape extension"}};
  // The first press only makes the bar visible, so that the next one is the hiding press; its
  // lines are not checked.
  f.press("ctrl+backslash");
  EXPECT_EQ(f.press("ctrl+backslash"),
            (std::vector<std::string>{"Shortcut triggered: toggle_window",
                                      "Failed to take away the window's input: no shape extension"}));
  EXPECT_TRUE(f.main().ignores_keyboard);  // the keys go all the same
  f.t.clear_events();
  EXPECT_EQ(f.press("ctrl+backslash"),
            (std::vector<std::string>{"Shortcut triggered: toggle_window",
                                      "Failed to restore the window's input: no shape extension"}));
  // The failure to restore the input comes with the same two events as an untroubled show, and the
  // window is still focused.
  EXPECT_EQ(main_events(f.t), Json::array({ev("toggle-window-visibility", true), ev("focus-text-input")}));
  EXPECT_TRUE(f.main().focused);
}

// With no main window the other shortcuts have nothing to act on, while the dashboard has a window
// of its own.
TEST(ShortcutActions, WithoutMainOnlyTheDashboardActs) {
  Fixture f(false);
  for (const char* key : {"ctrl+shift+s", "ctrl+shift+i", "ctrl+shift+m", "ctrl+shift+a", "ctrl+backslash", "alt+f"})
    f.press(key);
  // ctrl+backslash was among the presses, so this shows that the stored visibility does not flip
  // when there is no window to show.
  EXPECT_FALSE(f.t.app.state<WindowVisibility>().visible);
  EXPECT_EQ(f.press("ctrl+shift+d"), (std::vector<std::string>{"Shortcut triggered: toggle_dashboard",
                                                               "Dashboard window created and shown successfully"}));
  // No dashboard window exists here, so the handler went through the hook once to create it.
  EXPECT_EQ(f.dashboard_opened, 1);
}

// An existing dashboard is hidden or shown in place, and the creation hook is never called.
TEST(ShortcutActions, ToggleDashboard) {
  Fixture f;
  auto shown = test_support::hidden_window("dashboard");
  shown.visible = true;
  auto& dash = *f.t.add_window(shown);
  f.press("ctrl+shift+d");
  EXPECT_FALSE(dash.visible);
  f.press("ctrl+shift+d");
  EXPECT_TRUE(dash.visible);
  EXPECT_TRUE(dash.focused);
  // When the visibility cannot be read, the handler writes that error and neither shows nor hides.
  dash.failures["is_visible"] = "gone";
  EXPECT_EQ(f.press("ctrl+shift+d"), (std::vector<std::string>{"Shortcut triggered: toggle_dashboard",
                                                               "Failed to check dashboard visibility: gone"}));
  // A failed show does not keep the handler from trying to focus: both errors are written, show
  // first.
  dash.failures = {{"show", "s"}, {"set_focus", "f"}};
  dash.failures.erase("is_visible");
  // The window must be hidden for the press to take the branch that shows it.
  dash.visible = false;
  EXPECT_EQ(f.press("ctrl+shift+d"),
            (std::vector<std::string>{"Shortcut triggered: toggle_dashboard", "Failed to show dashboard window: s",
                                      "Failed to focus dashboard window: f"}));
  EXPECT_EQ(f.dashboard_opened, 0);
}

// Drains the main loop until `done`, as the repeat waits for it at every step.
bool drain_until(Fixture& f, const std::function<bool()>& done) {
  // The time limit makes a repeat that never gets there fail the surrounding ASSERT_TRUE instead
  // of hanging the test.
  return f.t.platform->drain_until(done, std::chrono::seconds(10));
}

// Two directions are held at once and released separately. Each held direction has its own entry
// in stop_flags, so stopping one must leave the other stepping.
TEST(WindowMove, HeldKeyStepsByTwelveUntilReleased) {
  Fixture f;
  f.main().position = {500, 300};
  f.press("ctrl+up");
  f.press("ctrl+up");  // a second press report of a held key starts nothing new
  EXPECT_EQ(f.t.app.state<MoveWindowState>().stop_flags.size(), 1u);
  // Five steps: 300 - 60, so the wait ends once y is 240 or less.
  ASSERT_TRUE(drain_until(f, [&] { return f.main().position.y <= 300 - 5 * 12; }));
  f.press("ctrl+left");
  // Read after the press rather than assumed to be 500, so the distances below count from where
  // the window really is.
  const int x0 = f.main().position.x;
  ASSERT_TRUE(drain_until(f, [&] { return f.main().position.x <= x0 - 3 * 12; }));
  EXPECT_EQ(f.t.app.state<MoveWindowState>().stop_flags.size(), 2u);

  // The release comes from the plugin's own thread.
  std::thread([&] { on_global_shortcut(f.t.app, sc("ctrl+up"), gs::ShortcutState::released); }).join();
  // The entry is gone as soon as the release handler has returned, without the main loop being
  // drained.
  EXPECT_EQ(f.t.app.state<MoveWindowState>().stop_flags.size(), 1u);
  const int y_released = f.main().position.y;
  // Waiting for eight steps to the left also gives the upward repeat time to show itself if it had
  // not stopped.
  ASSERT_TRUE(drain_until(f, [&] { return f.main().position.x <= x0 - 8 * 12; }));  // left keeps going
  // With y at 240 on release, 228 is still accepted but 216 is not.
  EXPECT_GE(f.main().position.y, y_released - 12);  // at most the step already under way
  // The total distance is a whole number of steps on both axes, so no step was applied in part.
  EXPECT_EQ((300 - f.main().position.y) % 12, 0);
  EXPECT_EQ((500 - f.main().position.x) % 12, 0);

  // An update stops the rest; the late release finds nothing.
  ASSERT_TRUE(update_shortcuts(f.t.app, ShortcutsConfig{}));
  EXPECT_TRUE(f.t.app.state<MoveWindowState>().stop_flags.empty());
  f.press("ctrl+left", gs::ShortcutState::released);
}

// A direction the step does not know still starts a repeat, but it only writes lines and leaves
// the window where it was.
TEST(WindowMove, UnknownDirectionWritesItsLineEveryStep) {
  Fixture f;
  f.main().position = {10, 10};
  // Opened here, with the handler called directly, because press closes its own log before the
  // repeat has run.
  testing::ShortcutLog log;
  on_global_shortcut(f.t.app, sc("alt+x"), gs::ShortcutState::pressed);
  std::string out;
  // The condition is never true, so the loop is drained for the full 200 milliseconds.
  f.t.platform->drain_until([] { return false; }, std::chrono::milliseconds(200));  // let it step a while
  on_global_shortcut(f.t.app, sc("alt+x"), gs::ShortcutState::released);
  // Runs what is still queued before the log is read.
  f.t.platform->drain();
  out = log.text();
  auto lines = testing::split_lines(out);
  // How many steps fit in the time is not fixed, so only a minimum is asked for. The loop below
  // also shows that a move press writes no "Shortcut triggered" line.
  ASSERT_GE(lines.size(), 1u);
  for (const auto& l : lines) EXPECT_EQ(l, "Invalid direction: x");
  EXPECT_EQ(f.main().position, (shell::PhysicalPosition{10, 10}));
}

// Calls a single step directly, without a key or a repeat, so one call gives one line.
TEST(WindowMove, StepFailuresAreWritten) {
  Fixture f;
  f.main().failures["outer_position"] = "where";
  {
    // The inner block ends this log before the second one is opened further down.
    testing::ShortcutLog log;
    move_main_window_step(f.t.app, "up");
    // Replaces the whole map, so reading the position works again and the step gets as far as
    // setting it.
    f.main().failures = {{"set_position", "stuck"}};
    move_main_window_step(f.t.app, "down");
    EXPECT_EQ(testing::split_lines(log.text()), (std::vector<std::string>{"Failed to get window position: where",
                                                                          "Failed to set window position: stuck"}));
  }
  Fixture g(false);
  testing::ShortcutLog log;
  move_main_window_step(g.t.app, "up");
  EXPECT_EQ(log.text(), "Main window not found\n");
}

}  // namespace
}  // namespace halvora::shortcuts
