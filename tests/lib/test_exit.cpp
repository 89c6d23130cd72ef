// Ending the program: every way out waits for the pages to finish the work they keep for later
// (a save due in a moment), and no longer than a couple of seconds for a page that hangs.
#include <gtest/gtest.h>

#include <functional>
#include <map>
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

namespace {

// The program with its two pages, the bar's ("main") and the dashboard's.
TestHost two_pages() {
  auto o = program_options();
  o.windows.push_back(halvora::test_support::hidden_window("dashboard"));
  return TestHost{std::move(o)};
}

}  // namespace

// Each page has a web process of its own: asked at once, each has the whole bound, and one page's
// long work takes nothing from another's due save.
TEST(Exit, PagesAreAskedAtOnceAndTheEndWaitsForTheLastToFinish) {
  // Which page finishes first must not matter.
  for (const char* first : {"main", "dashboard"}) {
    SCOPED_TRACE(first);
    TestHost f = two_pages();
    std::map<std::string, std::function<void()>> done;
    for (const char* label : {"main", "dashboard"})
      f.window(label)->page_work = [&, label](std::function<void()> d) { done[label] = std::move(d); };
    ASSERT_TRUE(f.call("main", "exit_app").ok);
    f.platform->drain();
    ASSERT_EQ(done.size(), 2u) << "a page was not asked while the other still worked";
    done[first]();
    f.platform->drain();
    EXPECT_FALSE(f.platform->exit_code.has_value()) << "ended while a page still worked";
    done[std::string(first) == "main" ? "dashboard" : "main"]();
    f.platform->drain();
    EXPECT_EQ(f.platform->exit_code.value_or(-1), 0);
  }
}

TEST(Exit, APageThatAnswersAtOnceDoesNotEndTheWaitForTheOther) {
  TestHost f = two_pages();
  std::function<void()> dashboard_done;
  f.window("main")->page_work = [](std::function<void()> d) { d(); };
  f.window("dashboard")->page_work = [&](std::function<void()> d) { dashboard_done = std::move(d); };
  f.platform->host()->on_exit_requested();
  f.platform->drain();
  ASSERT_TRUE(dashboard_done);
  EXPECT_FALSE(f.platform->exit_code.has_value());
  dashboard_done();
  f.platform->drain();
  EXPECT_EQ(f.platform->exit_code.value_or(-1), 0);
}

TEST(Exit, PagesThatNeverFinishShareOneBound) {
  TestHost f = two_pages();
  std::vector<std::string> asked;
  for (const char* label : {"main", "dashboard"})
    f.window(label)->page_work = [&, label](std::function<void()>) { asked.push_back(label); };
  f.platform->host()->on_exit_requested();
  f.platform->drain();
  EXPECT_EQ(asked, (std::vector<std::string>{"main", "dashboard"})) << "not asked together";
  ASSERT_TRUE(f.platform->drain_until([&] { return f.platform->exit_code.has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(*f.platform->exit_code, 0);
  EXPECT_EQ(asked.size(), 2u) << "a page was asked twice";
}
