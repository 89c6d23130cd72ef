// The bar's window: where the start-up places it, its close request, and its input kept in
// step with its page's shown content. On the fake desktop.
#include <gtest/gtest.h>

#include "capture/capture_commands.hpp"
#include "lib/run.hpp"
#include "lib/window_commands.hpp"
#include "shortcuts/shortcut_logic.hpp"
#include "shortcuts/shortcuts.hpp"
#include "support/log_capture.hpp"
#include "support/program_options.hpp"

using halvora::Json;
using halvora::shell::PhysicalPosition;
using halvora::test_support::program_options;
using halvora::test_support::TestHost;

namespace {

// The program's host with pages that listen to the bar's events.
halvora::test_support::HostOptions listening_options() {
  auto o = program_options();
  o.listen = {"toggle-window-visibility", "focus-text-input"};
  return o;
}

// The set-up hook ends by adding the global-shortcut plugin, which needs a real X display; on
// the fake desktop only that last step may fail.
void setup_up_to_shortcuts(halvora::shell::App& app) {
  auto s = halvora::lib::app_setup(app);
  if (!s) {
    EXPECT_EQ(s.message().rfind("Failed to initialize global shortcut plugin", 0), 0u) << s.message();
  }
}

bool bar_flag(TestHost& f) { return f.app.state<halvora::shortcuts::WindowVisibility>().visible; }

// A table's row: what the user did before a page's request, and whether the request is carried out.
using Step = std::function<void(TestHost&)>;
struct ActionRow {
  const char* name;
  Step before;
  bool shows;
};

// The user types in another program's window (900).
void user_in_another_program(TestHost& f) {
  f.platform->other_windows.insert(900);
  f.platform->activate(900);
}

// The user's click on one of the program's windows.
void user_clicks(TestHost& f, const char* label) {
  f.window(label)->press_button();
  f.window(label)->release_button();
}

}  // namespace

// The dashboard opens before the set-up: the fallback past "main" and "Halvora" takes only a
// window the host configuration declares, never the dashboard.
TEST(BarPlacement, TheFallbackTakesOnlyADeclaredWindowAndNeverTheDashboard) {
  for (const bool bar_exists : {true, false}) {
    SCOPED_TRACE(bar_exists ? "the bar declared as \"bar\"" : "no declared window");
    auto o = program_options({halvora::test_support::one_monitor()}, false);
    ASSERT_EQ(o.config.windows.size(), 1u);
    o.config.windows.front().label = "bar";
    TestHost f(std::move(o));
    halvora::lib::open_dashboard_first(f.app);
    auto dash = f.window("dashboard");
    ASSERT_NE(dash, nullptr);
    const PhysicalPosition dash_at = dash->position;
    if (bar_exists) {
      ASSERT_TRUE(f.app.create_window(f.app.config().windows.front()));
    }

    auto s = halvora::lib::setup_main_window(f.app);
    if (bar_exists) {
      ASSERT_TRUE(s) << s.message();
      EXPECT_EQ(f.window("bar")->position, (PhysicalPosition{660, 54}));
      EXPECT_FALSE(f.window("bar")->visible);
    } else {
      EXPECT_EQ(s.message(), "No window found");
    }
    EXPECT_TRUE(dash->visible);
    EXPECT_EQ(dash->position, dash_at);
  }
}

// Alt+F4 or a pager's close on the bar: it goes the way its shortcut hides it, page and all,
// and the shortcut's next press shows it again. The dashboard's close still only hides it.
TEST(BarWindow, ACloseRequestHidesTheBarAsItsShortcutDoesAndTheNextPressShowsIt) {
  TestHost f(listening_options());
  setup_up_to_shortcuts(f.app);
  // The set-up's last step, past the shortcuts, watches the bar's events too.
  halvora::capture::warm_capture_on_focus(f.app, "main");
  auto main = f.window("main");
  halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // shown
  ASSERT_TRUE(main->visible && main->focused && bar_flag(f));

  for (int close = 0; close < 2; ++close) {  // a second close keeps it hidden
    f.clear_events();
    EXPECT_TRUE(main->request_close());
    EXPECT_FALSE(main->destroyed);
    EXPECT_EQ(f.window("main"), main);
    EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), std::vector<Json>{false});
    EXPECT_TRUE(main->visible);  // mapped: the page hides its content
    EXPECT_TRUE(main->ignores_pointer);
    EXPECT_TRUE(main->ignores_keyboard);
    EXPECT_FALSE(main->focused);
    EXPECT_FALSE(bar_flag(f));
  }

  f.clear_events();
  halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");
  EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), std::vector<Json>{true});
  EXPECT_EQ(f.delivered("main", "focus-text-input").size(), 1u);
  EXPECT_FALSE(main->ignores_pointer);
  EXPECT_FALSE(main->ignores_keyboard);
  EXPECT_TRUE(main->focused);

  auto dash = f.window("dashboard");
  ASSERT_NE(dash, nullptr);
  EXPECT_TRUE(dash->request_close());
  EXPECT_FALSE(dash->visible);
  EXPECT_FALSE(dash->ignores_pointer);
}

// The bar's page may keep its window's input in step with what it shows, but only as far as the
// bar's visibility flag agrees: hidden by its shortcut it cannot take clicks and keys back, shown
// it cannot give them up. The dashboard's calls act on the dashboard alone.
TEST(BarWindow, SetWindowInputFollowsTheBarsVisibilityFlag) {
  enum class Bar { hidden_by_shortcut, shown_by_shortcut, opened };
  struct Row {
    const char* name;
    Bar bar;
    bool enabled;
    const char* error;
    bool takes_input_after;
  };
  const Row rows[] = {
      {"hidden, asks for input", Bar::hidden_by_shortcut, true, "Failed to set window input: the bar is hidden", false},
      {"hidden, asks for none", Bar::hidden_by_shortcut, false, "", false},
      {"shown, asks for none", Bar::shown_by_shortcut, false, "Failed to set window input: the bar is shown", true},
      {"shown, asks for input", Bar::shown_by_shortcut, true, "", true},
      // open_overlay shows it as its shortcut does.
      {"opened, asks for input", Bar::opened, true, "", true},
      {"opened, asks for none", Bar::opened, false, "Failed to set window input: the bar is shown", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestHost f(listening_options());
    setup_up_to_shortcuts(f.app);
    auto main = f.window("main");
    if (row.bar == Bar::opened) {
      f.window("dashboard")->press_button();
      ASSERT_TRUE(f.call("dashboard", "open_overlay", Json::object()).ok);
    } else {
      halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // shown
      if (row.bar == Bar::hidden_by_shortcut) halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");
    }
    const bool shown = row.bar != Bar::hidden_by_shortcut;
    ASSERT_EQ(bar_flag(f), shown);
    const bool focused = main->focused;

    EXPECT_EQ(f.call("main", "set_window_input", {{"enabled", row.enabled}}).error, row.error);
    EXPECT_EQ(main->ignores_pointer, !row.takes_input_after);
    EXPECT_EQ(main->ignores_keyboard, !row.takes_input_after);
    if (row.takes_input_after) EXPECT_EQ(main->focused, focused);
    EXPECT_EQ(bar_flag(f), shown);
  }
}

TEST(BarWindow, SetWindowInputFromTheDashboardActsOnTheDashboardOnly) {
  TestHost f(listening_options());
  setup_up_to_shortcuts(f.app);
  auto main = f.window("main");
  auto dash = f.window("dashboard");
  halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // the bar shown
  ASSERT_TRUE(f.call("dashboard", "set_window_input", {{"enabled", false}}).ok);
  EXPECT_TRUE(dash->ignores_pointer && dash->ignores_keyboard);
  EXPECT_FALSE(main->ignores_pointer || main->ignores_keyboard);
  ASSERT_TRUE(f.call("dashboard", "set_window_input", {{"enabled", true}}).ok);
  EXPECT_FALSE(dash->ignores_pointer || dash->ignores_keyboard);

  halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // the bar hidden
  main->failures = {{"set_ignore_keyboard", "no focus"}};
  EXPECT_EQ(f.call("main", "set_window_input", {{"enabled", false}}).error, "Failed to set window input: no focus");
  EXPECT_EQ(f.call("main", "set_window_input", {{"enabled", "no"}}).error,
            "invalid args `enabled` for command `set_window_input`: invalid type: string \"no\", expected a boolean");
}

// Whatever hides the bar gives the keyboard back to the window the user was typing in before
// the bar took it; the hidden bar keeps it in no case. A window gone meanwhile is not asked
// for: the desktop chooses.
TEST(BarWindow, HidingTheBarGivesTheKeyboardBackToTheWindowActiveBeforeIt) {
  struct Road {
    const char* name;
    std::function<void(TestHost&)> hide;
  };
  const std::vector<Road> roads = {
      {"its shortcut", [](TestHost& f) { halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window"); }},
      {"a window-manager close", [](TestHost& f) { EXPECT_TRUE(f.window("main")->request_close()); }},
      {"another page's event",
       [](TestHost& f) {
         ASSERT_TRUE(f.call("dashboard", "plugin:event|emit_to",
                            {{"target", "main"}, {"event", "toggle-window-visibility"}, {"payload", false}})
                         .ok);
       }},
  };
  constexpr halvora::shell::DesktopWindowId editor = 9001;
  for (const auto& road : roads) {
    for (const bool editor_still_there : {true, false}) {
      SCOPED_TRACE(std::string(road.name) + (editor_still_there ? "" : ", the editor closed meanwhile"));
      TestHost f(listening_options());
      setup_up_to_shortcuts(f.app);
      auto main = f.window("main");
      f.platform->other_windows = {editor};
      f.platform->activate(editor);  // the user types in a window of another program
      halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // shown, with the keyboard
      ASSERT_TRUE(main->focused);
      ASSERT_EQ(f.platform->active_window, main->desktop_id);
      if (!editor_still_there) f.platform->other_windows.clear();

      road.hide(f);
      EXPECT_FALSE(main->focused);
      EXPECT_NE(f.platform->active_window, main->desktop_id);
      if (editor_still_there) {
        EXPECT_EQ(f.platform->active_window, editor);
        EXPECT_EQ(f.platform->activations, std::vector<halvora::shell::DesktopWindowId>{editor});
      } else {
        EXPECT_EQ(f.platform->active_window, 0u);  // left to the desktop
        EXPECT_TRUE(f.platform->activations.empty());
      }
      // The page's own report of its hidden content, after the back end's, moves nothing again.
      ASSERT_TRUE(f.call("main", "set_window_input", {{"enabled", false}}).ok);
      EXPECT_LE(f.platform->activations.size(), 1u);
    }
  }
}

// The user leaves the shown bar for another window and clicks back into the bar: its hide gives
// the keyboard to the window the user came back from, not to the one the bar was first shown
// over, whether the window manager moves its record of the active window before the click's
// focus event reaches the bar or after it.
TEST(BarWindow, HidingTheBarGivesTheKeyboardToTheWindowActiveBeforeItsLastFocus) {
  constexpr halvora::shell::DesktopWindowId first = 9001, second = 9002;
  for (const bool record_first_to_second : {true, false}) {
    for (const bool record_first_to_bar : {true, false}) {
      SCOPED_TRACE(std::string("the record moves ") + (record_first_to_second ? "before" : "after") +
                   " the focus into the other window, " + (record_first_to_bar ? "before" : "after") +
                   " the focus back into the bar");
      TestHost f(listening_options());
      setup_up_to_shortcuts(f.app);
      auto main = f.window("main");
      f.platform->other_windows = {first, second};
      f.platform->activate(first);
      halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // shown over the first
      ASSERT_TRUE(main->focused);
      f.platform->click_into(second, record_first_to_second);
      ASSERT_FALSE(main->focused);
      f.platform->click_into(main->desktop_id, record_first_to_bar);
      ASSERT_TRUE(main->focused);

      halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // hidden
      EXPECT_EQ(f.platform->active_window, second);
      EXPECT_EQ(f.platform->activations, std::vector<halvora::shell::DesktopWindowId>{second});
    }
  }
}

// The dashboard asks for the bar (its "Open in Overlay") after something hid it: the content
// comes back, the window takes the keyboard and the page puts it in its input; hidden again,
// the bar hands the keyboard back to the dashboard.
TEST(BarWindow, OpenOverlayShowsTheBarWhateverHidItAndItsInputTakesTheKeys) {
  struct Road {
    const char* name;
    std::function<void(TestHost&)> hide;
  };
  const std::vector<Road> roads = {
      {"never shown", [](TestHost&) {}},
      {"hidden by its shortcut",
       [](TestHost& f) {
         halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");
         halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");
       }},
      {"closed by the window manager", [](TestHost& f) { EXPECT_TRUE(f.window("main")->request_close()); }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    TestHost f(listening_options());
    setup_up_to_shortcuts(f.app);
    auto main = f.window("main");
    auto dash = f.window("dashboard");
    road.hide(f);
    ASSERT_TRUE(dash->set_focus());
    f.clear_events();

    f.window("dashboard")->press_button();
    ASSERT_TRUE(f.call("dashboard", "open_overlay").ok);
    EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), std::vector<Json>{true});
    EXPECT_EQ(f.delivered("main", "focus-text-input").size(), 1u);
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->ignores_pointer || main->ignores_keyboard);
    EXPECT_TRUE(main->focused);
    EXPECT_TRUE(bar_flag(f));

    // Its shortcut's next press hides it, and the dashboard gets the keys back.
    f.clear_events();
    halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");
    EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), std::vector<Json>{false});
    EXPECT_TRUE(dash->focused);
    EXPECT_FALSE(main->focused);
  }
}

// "Open in Overlay" on a bar already shown: the bar takes the keyboard and its page puts it in
// its input, but is not told "shown" again, which would put away the panels it shows (a call's,
// an answer kept open).
TEST(BarWindow, OpenOverlayOnAShownBarFocusesItsInputWithoutShowingItAgain) {
  for (const bool dashboard_focused : {true, false}) {
    SCOPED_TRACE(dashboard_focused ? "the user went to the dashboard" : "the bar still has the keyboard");
    TestHost f(listening_options());
    setup_up_to_shortcuts(f.app);
    auto main = f.window("main");
    halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // shown
    ASSERT_TRUE(main->visible && main->focused && bar_flag(f));
    if (dashboard_focused) ASSERT_TRUE(f.window("dashboard")->set_focus());
    f.clear_events();

    f.window("dashboard")->press_button();  // the user's click on "Open in Overlay"
    ASSERT_TRUE(f.call("dashboard", "open_overlay").ok);
    EXPECT_TRUE(f.delivered("main", "toggle-window-visibility").empty());
    EXPECT_EQ(f.delivered("main", "focus-text-input").size(), 1u);
    EXPECT_TRUE(main->visible && main->focused && bar_flag(f));
    EXPECT_FALSE(main->ignores_pointer || main->ignores_keyboard);

    // Its shortcut's next press still hides it.
    f.clear_events();
    halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");
    EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), std::vector<Json>{false});
  }
}

// A page that says the bar is hidden or shown has it done by the back end, as its shortcut does:
// the flag, the window's input and the keyboard follow, so the next press of the shortcut acts
// at once; the event the pages get is the back end's own.
TEST(BarWindow, APagesVisibilityEventIsCarriedOutByTheBackEnd) {
  for (const char* command : {"plugin:event|emit_to", "plugin:event|emit"}) {
    SCOPED_TRACE(command);
    TestHost f(listening_options());
    setup_up_to_shortcuts(f.app);
    auto main = f.window("main");
    halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // shown
    const auto say = [&](const Json& shown) {
      f.clear_events();
      f.window("dashboard")->press_key();  // the user's click on what sends it
      ASSERT_TRUE(
          f.call("dashboard", command, {{"target", "main"}, {"event", "toggle-window-visibility"}, {"payload", shown}})
              .ok);
    };

    say(false);
    EXPECT_FALSE(bar_flag(f));
    EXPECT_TRUE(main->ignores_pointer && main->ignores_keyboard);
    EXPECT_FALSE(main->focused);
    EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), std::vector<Json>{false});

    say("yes");  // not a visibility: nothing happens and nothing is passed on
    EXPECT_FALSE(bar_flag(f));
    EXPECT_TRUE(f.delivered("main", "toggle-window-visibility").empty());

    f.clear_events();
    halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // one press shows it
    EXPECT_TRUE(bar_flag(f));
    EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), std::vector<Json>{true});
    halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");

    say(true);
    EXPECT_TRUE(bar_flag(f));
    EXPECT_FALSE(main->ignores_pointer || main->ignores_keyboard);
    EXPECT_TRUE(main->focused);
    EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), std::vector<Json>{true});
  }
}

// The shortcuts that act in the bar bring it forward when its own shortcut or a close hid it:
// its content comes back with its input and the keyboard before its page is told to act.
TEST(BarWindow, ShortcutsThatActInTheBarBringBackTheBarHiddenByItsShortcut) {
  const std::pair<const char*, const char*> actions[] = {
      {"focus_input", "focus-text-input"},
      {"system_audio", "toggle-system-audio"},
      {"audio_recording", "start-audio-recording"},
  };
  for (const auto& [action, event] : actions) {
    SCOPED_TRACE(action);
    auto o = listening_options();
    o.listen.push_back(event);
    TestHost f(std::move(o));
    setup_up_to_shortcuts(f.app);
    auto main = f.window("main");
    halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");
    halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");  // hidden, still mapped
    ASSERT_TRUE(main->ignores_keyboard && !bar_flag(f));
    f.clear_events();

    halvora::shortcuts::handle_shortcut_action(f.app, action);
    EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), std::vector<Json>{true});
    EXPECT_FALSE(main->ignores_pointer || main->ignores_keyboard);
    EXPECT_TRUE(main->focused);
    EXPECT_TRUE(bar_flag(f));
    EXPECT_EQ(f.delivered("main", event).size(), 1u);
  }
}

// A page's request to bring the bar forward (its open_overlay, its emit of the bar's visibility)
// is carried out only right after a user action the program saw: a click or key in one of its
// windows, or a press of its shortcut. Otherwise it is refused and the window the user types in
// keeps the keyboard. One action lets one request through; hiding needs none.
TEST(BarWindow, APageBringsTheBarForwardOnlyRightAfterTheUsersOwnAction) {
  namespace gs = halvora::shell::plugins::global_shortcut;
  const Step nothing = [](TestHost&) {};
  const Step click = [](TestHost& f) {
    f.window("dashboard")->press_button();
    f.window("dashboard")->release_button();
  };
  const Step key = [](TestHost& f) { f.window("dashboard")->press_key(); };
  const Step shortcut_press = [](TestHost& f) {
    auto& registered = f.app.state<halvora::shortcuts::RegisteredShortcuts>();
    registered.by_action["screenshot"] = "ctrl+shift+s";
    halvora::shortcuts::on_global_shortcut(f.app, *gs::parse_shortcut("ctrl+shift+s"), gs::ShortcutState::pressed);
  };
  const Step shortcut_release = [](TestHost& f) {
    auto& registered = f.app.state<halvora::shortcuts::RegisteredShortcuts>();
    registered.by_action["screenshot"] = "ctrl+shift+s";
    halvora::shortcuts::on_global_shortcut(f.app, *gs::parse_shortcut("ctrl+shift+s"), gs::ShortcutState::released);
  };
  const Step used_up = [click](TestHost& f) {
    click(f);
    EXPECT_TRUE(f.call("dashboard", "open_overlay").ok);
    halvora::shortcuts::hide_bar(f.app);
  };
  const ActionRow rows[] = {
      {"no action", nothing, false},
      {"a click in the dashboard", click, true},
      {"a key in the dashboard", key, true},
      {"a press of a shortcut", shortcut_press, true},
      {"only a shortcut's release", shortcut_release, false},
      {"an action another request used", used_up, false},
  };
  const std::vector<std::pair<const char*, Json>> requests = {
      {"open_overlay", Json::object()},
      {"plugin:event|emit", {{"event", "toggle-window-visibility"}, {"payload", true}}},
      {"plugin:event|emit_to", {{"target", "main"}, {"event", "toggle-window-visibility"}, {"payload", true}}},
  };
  for (const auto& [command, args] : requests) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(command) + ", " + row.name);
      TestHost f(listening_options());
      setup_up_to_shortcuts(f.app);
      auto main = f.window("main");
      user_in_another_program(f);
      row.before(f);
      f.clear_events();

      auto answer = f.call("dashboard", command, args);
      EXPECT_EQ(answer.error, row.shows ? "" : halvora::lib::kOverlayNeedsUserAction);
      EXPECT_EQ(main->focused, row.shows);
      EXPECT_EQ(f.platform->active_window == 900, !row.shows);
      EXPECT_EQ(bar_flag(f), row.shows);
      EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), row.shows ? std::vector<Json>{true} : std::vector<Json>{});

      // Hiding it takes nothing from the user and needs no action.
      EXPECT_TRUE(f.call("dashboard", "plugin:event|emit", {{"event", "toggle-window-visibility"}, {"payload", false}}).ok);
      EXPECT_FALSE(bar_flag(f));
    }
  }
}

// The user's action speaks for them only while they stay: it ends when the keyboard goes to
// another program (not when it moves between the program's own windows), and a shortcut that
// puts the bar or the dashboard away grants nothing and ends what came before it.
TEST(BarWindow, TheUsersActionEndsWhenTheyLeaveTheProgramOrPutAWindowAway) {
  namespace gs = halvora::shell::plugins::global_shortcut;
  const auto press = [](TestHost& f, const char* action, const char* key) {
    f.app.state<halvora::shortcuts::RegisteredShortcuts>().by_action[action] = key;
    halvora::shortcuts::on_global_shortcut(f.app, *gs::parse_shortcut(key), gs::ShortcutState::pressed);
  };
  // The user clicks into the dashboard, and so acts in the program.
  const Step click_in_dashboard = [](TestHost& f) {
    f.platform->click_into(f.window("dashboard")->desktop_id, true);
    user_clicks(f, "dashboard");
  };
  const ActionRow rows[] = {
      {"a click in the dashboard, then a click into another program",
       [&](TestHost& f) {
         click_in_dashboard(f);
         f.platform->click_into(900, false);
       },
       false},
      {"a click in the dashboard, then another program brought forward",
       [&](TestHost& f) {
         click_in_dashboard(f);
         f.platform->activate(900);
       },
       false},
      {"a click in the dashboard, then the keyboard moved to the bar",
       [&](TestHost& f) {
         click_in_dashboard(f);
         f.platform->activate(f.window("main")->desktop_id);
       },
       true},
      {"the bar shown by its shortcut", [&](TestHost& f) { press(f, "toggle_window", "ctrl+backslash"); }, true},
      {"the bar shown and hidden by its shortcut, the keyboard back in the dashboard",
       [&](TestHost& f) {
         click_in_dashboard(f);
         press(f, "toggle_window", "ctrl+backslash");
         ASSERT_TRUE(bar_flag(f));
         press(f, "toggle_window", "ctrl+backslash");
         ASSERT_FALSE(bar_flag(f));
         ASSERT_TRUE(f.window("dashboard")->focused);
       },
       false},
      {"the dashboard hidden by its shortcut",
       [&](TestHost& f) {
         click_in_dashboard(f);
         press(f, "toggle_dashboard", "ctrl+shift+d");
         ASSERT_FALSE(f.window("dashboard")->visible);
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestHost f(listening_options());
    setup_up_to_shortcuts(f.app);
    user_in_another_program(f);
    row.before(f);
    const bool bar_focused_before = f.window("main")->focused;

    auto answer = f.call("dashboard", "open_overlay");
    EXPECT_EQ(answer.error, row.shows ? "" : halvora::lib::kOverlayNeedsUserAction);
    if (row.shows) {
      EXPECT_TRUE(f.window("main")->focused);
    } else {
      EXPECT_EQ(f.window("main")->focused, bar_focused_before);
    }
  }
}

// The dashboard's show, asked for by a page, is held to the bar's rule: right after the user's
// own action, or refused and the keyboard stays where the user types. Hiding needs none, and the
// program's own shortcut shows it with none.
TEST(DashboardWindow, APageShowsTheDashboardOnlyRightAfterTheUsersOwnAction) {
  const Step nothing = [](TestHost&) {};
  const Step click_in_bar = [](TestHost& f) { user_clicks(f, "main"); };
  const ActionRow rows[] = {
      {"no action", nothing, false},
      {"a click in the bar", click_in_bar, true},
  };
  for (const char* command : {"open_dashboard", "toggle_dashboard"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(command) + ", " + row.name);
      TestHost f(listening_options());
      setup_up_to_shortcuts(f.app);
      auto dash = f.window("dashboard");
      ASSERT_TRUE(dash->hide());
      user_in_another_program(f);
      row.before(f);

      auto answer = f.call("main", command);
      EXPECT_EQ(answer.error, row.shows ? "" : halvora::lib::kDashboardNeedsUserAction);
      EXPECT_EQ(dash->visible, row.shows);
      EXPECT_EQ(dash->focused, row.shows);
      EXPECT_EQ(f.platform->active_window == 900, !row.shows);
    }
  }
  TestHost f(listening_options());
  setup_up_to_shortcuts(f.app);
  auto dash = f.window("dashboard");
  ASSERT_TRUE(dash->visible);
  EXPECT_TRUE(f.call("main", "toggle_dashboard").ok);
  EXPECT_FALSE(dash->visible);
  // The program's own shortcut needs no page's request.
  namespace gs = halvora::shell::plugins::global_shortcut;
  f.app.state<halvora::shortcuts::RegisteredShortcuts>().by_action["toggle_dashboard"] = "ctrl+shift+d";
  halvora::shortcuts::on_global_shortcut(f.app, *gs::parse_shortcut("ctrl+shift+d"), gs::ShortcutState::pressed);
  EXPECT_TRUE(dash->visible);
  EXPECT_TRUE(dash->focused);
}
