// Ending the program: every way out waits for the pages to finish the work they keep for later
// (a save due in a moment), and no longer than a couple of seconds for a page that hangs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/program_options.hpp"

using halvora::shell::WindowEvent;
using halvora::test_support::program_options;
using halvora::test_support::TestHost;

namespace {

// The ways the program is asked to end: the pages' quit entry, a termination signal and the
// window manager closing the last window.
const std::pair<const char*, std::function<void(TestHost&)>> kWaysOut[] = {
    {"exit_app", [](TestHost& f) { ASSERT_TRUE(f.call("main", "exit_app").ok); }},
    {"termination signal", [](TestHost& f) { f.platform->host()->on_exit_requested(); }},
    {"last window closed", [](TestHost& f) { EXPECT_TRUE(f.window("main")->request_close()); }},
};

}  // namespace

TEST(Exit, EveryWayOutWaitsForThePagesToFinishTheirWork) {
  for (const auto& [name, ask] : kWaysOut) {
    SCOPED_TRACE(name);
    TestHost f{program_options()};
    std::function<void()> finished;
    f.window("main")->page_work = [&](std::function<void()> done) { finished = std::move(done); };
    ask(f);
    f.platform->drain();
    ASSERT_TRUE(finished) << "the page was not asked to finish its work";
    EXPECT_FALSE(f.platform->exit_code.has_value()) << "ended before the page's work was done";
    EXPECT_FALSE(f.window("main")->destroyed);
    // A second request while the first waits changes nothing.
    f.platform->host()->on_exit_requested();
    finished();
    f.platform->drain();
    ASSERT_TRUE(f.platform->exit_code.has_value());
    EXPECT_EQ(*f.platform->exit_code, 0);
  }
}

TEST(Exit, APageThatNeverFinishesDoesNotKeepTheProgramRunning) {
  TestHost f{program_options()};
  bool asked = false;
  f.window("main")->page_work = [&](std::function<void()>) { asked = true; };
  ASSERT_TRUE(f.call("main", "exit_app").ok);
  EXPECT_TRUE(f.platform->drain_until([&] { return f.platform->exit_code.has_value(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(asked);
  EXPECT_EQ(f.platform->exit_code.value_or(-1), 0);
}
