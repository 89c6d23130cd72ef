// What every window backend refuses (any call on a closed window, sizes that do not
// round to a drawable side) and the order its main loop runs posted tasks in. The same
// table runs on the fake and on GTK, so tests written against the fake see what the
// desktop does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "shell/platform/fake/fake_platform.hpp"
#include "shell/platform/gtk/gtk_platform.hpp"

namespace halvora::shell {
namespace {

// Runs one set of window and main loop checks against more than one platform. A Backend pairs a
// name with a factory, the instantiation at the end hands the rows to the parameterised tests, and
// the fixture builds and initialises a fresh platform for each test before a window is opened or
// the loop is run. Refusals are compared by exact text, so the backends have to agree on the
// wording as well as on the outcome.
struct Backend {
  const char* name;
  std::function<std::unique_ptr<Platform>()> make;
};

class WindowChecks : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // The skip goes by the row's name, so the fake is still tested where there is no display.
    // GTEST_SKIP returns from SetUp and leaves platform_ null; the test body is then not run.
    if (std::string(GetParam().name) == "gtk" && !std::getenv("DISPLAY"))
      GTEST_SKIP() << "run under scripts/with-xvfb.sh";
    platform_ = GetParam().make();
    options_.data_dir = ::testing::TempDir() + "window-checks";
    ASSERT_TRUE(platform_->init(options_));
  }

  // A failed creation is recorded as a test failure and comes back as null, so a caller asserts
  // the pointer before using it.
  std::shared_ptr<Window> open(const std::string& label) {
    WindowOptions o;
    o.label = label;
    o.size = {320, 240};
    o.visible = false;
    auto w = platform_->create_window(o);
    EXPECT_TRUE(w) << (w ? "" : w.message());
    return w ? *w : nullptr;
  }

  PlatformOptions options_;
  std::unique_ptr<Platform> platform_;
};

TEST_P(WindowChecks, AClosedWindowRefusesEveryCall) {
  auto w = open("closed");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->close());
  EXPECT_FALSE(w->alive());
  EXPECT_EQ(w->label(), "closed");

  // The calls return different result types, so each is wrapped to yield just its message. Calls
  // that take a value get a usable one, such as 100 by 100, so that being closed is the one reason
  // left to refuse.
  const std::vector<std::pair<const char*, std::function<std::string()>>> calls = {
      {"outer_position", [&] { return w->outer_position().message(); }},
      {"inner_position", [&] { return w->inner_position().message(); }},
      {"outer_size", [&] { return w->outer_size().message(); }},
      {"inner_size", [&] { return w->inner_size().message(); }},
      {"scale_factor", [&] { return w->scale_factor().message(); }},
      {"is_visible", [&] { return w->is_visible().message(); }},
      {"is_focused", [&] { return w->is_focused().message(); }},
      {"is_always_on_top", [&] { return w->is_always_on_top().message(); }},
      {"is_decorated", [&] { return w->is_decorated().message(); }},
      {"is_resizable", [&] { return w->is_resizable().message(); }},
      {"title", [&] { return w->title().message(); }},
      {"current_monitor", [&] { return w->current_monitor().message(); }},
      {"set_position",
       [&] {
         return w->set_position({10, 10}).message();
       }},
      {"set_inner_size",
       [&] {
         return w->set_inner_size({100, 100}).message();
       }},
      {"show", [&] { return w->show().message(); }},
      {"hide", [&] { return w->hide().message(); }},
      {"set_focus", [&] { return w->set_focus().message(); }},
      {"set_always_on_top", [&] { return w->set_always_on_top(true).message(); }},
      {"set_skip_taskbar", [&] { return w->set_skip_taskbar(true).message(); }},
      {"start_dragging", [&] { return w->start_dragging().message(); }},
      {"set_ignore_pointer", [&] { return w->set_ignore_pointer(true).message(); }},
      {"set_ignore_input", [&] { return w->set_ignore_input(true).message(); }},
      {"request_user_attention", [&] { return w->request_user_attention().message(); }},
      {"close", [&] { return w->close().message(); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), "window destroyed") << name;
  w->deliver_event("dropped", 1, "{}");  // must not reach a gone page
}

TEST_P(WindowChecks, SizesThatDoNotRoundToADrawableSideAreRefused) {
  auto w = open("sized");
  ASSERT_TRUE(w);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Sides are judged after rounding: 0.4 becomes 0 and is refused, while 0.5 becomes 1 and passes
  // below. The upper limit lies between 32767, which passes, and 40000, which does not. One bad
  // side is enough, be it width or height.
  const std::vector<LogicalSize> refused = {{0, 100},   {100, 0},   {-20, 100},   {0.4, 100},
                                            {nan, 100}, {100, inf}, {40000, 100}, {100, -inf}};
  for (const auto& s : refused)
    EXPECT_EQ(w->set_inner_size(s).message(), "invalid window size") << s.width << "x" << s.height;
  for (const LogicalSize s : {LogicalSize{0.5, 1}, LogicalSize{640, 480}, LogicalSize{32767, 100}})
    EXPECT_TRUE(w->set_inner_size(s)) << s.width << "x" << s.height;
  EXPECT_TRUE(w->close());
}

TEST_P(WindowChecks, PostedTasksRunAfterTheirPosterInTheOrderPosted) {
  std::vector<std::string> order;
  platform_->run([&] {
    platform_->post([&] {
      order.push_back("first");
      // Posted from inside a running task, this goes behind "second", which was already waiting.
      // It also holds the quit that lets run() return, so it has to stay the last task.
      platform_->post([&] {
        order.push_back("third");
        platform_->quit(0);
      });
    });
    platform_->post([&] { order.push_back("second"); });
    // Pushed after both posts and still first in the list: post() queues a task and does not run
    // it on the spot.
    order.push_back("ready");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"ready", "first", "second", "third"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, WindowChecks,
                         ::testing::Values(Backend{"fake", [] { return std::make_unique<fake::FakePlatform>(); }},
                                           Backend{"gtk", [] { return make_gtk_platform(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvora::shell
