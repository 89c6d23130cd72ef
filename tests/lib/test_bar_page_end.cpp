// The bar's page dying under the bar: the page that replaces it starts with its bar drawn, so a
// hidden bar's window leaves the screen and a shown bar's input takes the keys again. On the fake
// desktop.
#include <gtest/gtest.h>

#include "lib/run.hpp"
#include "shortcuts/shortcut_logic.hpp"
#include "shortcuts/shortcuts.hpp"
#include "support/program_options.hpp"

using halvora::Json;
using halvora::test_support::program_options;
using halvora::test_support::TestHost;

TEST(BarPageEnd, AHiddenBarLeavesTheScreenAndAShownOneFocusesItsInput) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "the bar shown" : "the bar hidden by its shortcut");
    auto o = program_options();
    o.listen = {"toggle-window-visibility", "focus-text-input"};
    TestHost f(std::move(o));
    // Past the shortcuts (a real X display's), the set-up is done.
    (void)halvora::lib::app_setup(f.app);
    auto main = f.window("main");
    halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");
    if (!shown) halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");
    ASSERT_TRUE(main->visible);  // a hidden bar stays mapped, its content put away
    f.clear_events();

    main->terminate_page();
    EXPECT_EQ(main->visible, shown);
    EXPECT_EQ(f.delivered("main", "focus-text-input").size(), shown ? 1u : 0u);
    EXPECT_EQ(f.app.state<halvora::shortcuts::WindowVisibility>().visible, shown);

    // One press of its shortcut puts a hidden bar on the screen again, and its input takes the keys.
    if (shown) continue;
    halvora::shortcuts::handle_shortcut_action(f.app, "toggle_window");
    EXPECT_TRUE(main->visible && main->focused);
    EXPECT_FALSE(main->ignores_pointer || main->ignores_keyboard);
    EXPECT_EQ(f.delivered("main", "toggle-window-visibility"), std::vector<Json>{true});
    EXPECT_EQ(f.delivered("main", "focus-text-input").size(), 1u);
  }
}
