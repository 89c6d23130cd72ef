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

namespace {

// The program with its two pages, the bar's ("main") and the dashboard's.
TestHost two_pages() {
  auto o = program_options();
  o.windows.push_back(halvora::test_support::hidden_window("dashboard"));
  return TestHost{std::move(o)};
}

}  // namespace

// Pages that share a web process share its thread: asked at once, one page's long work would eat
// the time of the others' due saves. In turn, each page has a whole bound of its own.
TEST(Exit, PagesFinishTheirWorkInTurnEachWithABoundOfItsOwn) {
  TestHost f = two_pages();
  std::vector<std::string> asked;
  std::function<void()> first_done;
  std::function<void()> second_done;
  auto page = [&](const char* label, std::function<void()>& keep) {
    f.window(label)->page_work = [&, label](std::function<void()> done) {
      asked.push_back(label);
      // The end must not come while a page has its turn.
      EXPECT_FALSE(f.platform->exit_code.has_value()) << label << " was asked as the program ended";
      keep = std::move(done);
    };
  };
  page("main", first_done);
  page("dashboard", second_done);
  ASSERT_TRUE(f.call("main", "exit_app").ok);
  f.platform->drain();
  ASSERT_EQ(asked.size(), 1u) << "the second page was asked while the first still had its turn";
  first_done();
  f.platform->drain();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(f.platform->exit_code.has_value());
  second_done();
  f.platform->drain();
  EXPECT_EQ(f.platform->exit_code.value_or(-1), 0);
}

TEST(Exit, APageThatNeverFinishesStillLeavesTheNextPageItsTurn) {
  TestHost f = two_pages();
  std::vector<std::string> asked;
  std::function<void()> last_done;
  f.window("main")->page_work = [&](std::function<void()>) { asked.push_back("main"); };
  f.window("dashboard")->page_work = [&](std::function<void()> done) {
    asked.push_back("dashboard");
    EXPECT_FALSE(f.platform->exit_code.has_value()) << "the hung page's bound was the next page's too";
    last_done = std::move(done);
  };
  f.platform->host()->on_exit_requested();
  ASSERT_TRUE(f.platform->drain_until([&] { return asked.size() == 2; }, std::chrono::seconds(60)));
  EXPECT_EQ(asked, (std::vector<std::string>{"main", "dashboard"}));
  EXPECT_FALSE(f.platform->exit_code.has_value());
  last_done();
  f.platform->drain();
  EXPECT_EQ(f.platform->exit_code.value_or(-1), 0);
}
