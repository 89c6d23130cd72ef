#include "shell/bridge/held_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace halvora::shell {
namespace {

std::vector<std::uint64_t> ids(const std::vector<HeldEvent>& events) {
  std::vector<std::uint64_t> out;
  for (const auto& e : events) out.push_back(e.id);
  return out;
}

HeldEvent event(const char* name, std::uint64_t id, std::string payload = "{}") { return {name, id, std::move(payload)}; }

// A clock the test moves by hand.
struct FakeClock {
  HeldEvents::Clock::time_point at{};
  std::function<HeldEvents::Clock::time_point()> fn() {
    return [this] { return at; };
  }
};

TEST(HeldEvents, AStartingPageGetsItsEventsInOrderWhenItListens) {
  using std::chrono::seconds;
  FakeClock clock;
  HeldEvents held({.grace = seconds(10)}, clock.fn());
  EXPECT_FALSE(held.hold("main", event("trigger-screenshot", 1))) << "no page started: nothing to wait for";
  held.page_started("main");
  EXPECT_TRUE(held.hold("main", event("trigger-screenshot", 2)));
  EXPECT_TRUE(held.hold("main", event("focus-text-input", 3)));
  EXPECT_TRUE(held.hold("main", event("trigger-screenshot", 4)));
  EXPECT_FALSE(held.hold("dashboard", event("trigger-screenshot", 5))) << "held per window";

  // The page listens to one event, then, a while later, to the next: each gets its own,
  // oldest first, and one sent in between is not lost either.
  clock.at += seconds(30);  // however long the page took to load
  held.listened("main");
  EXPECT_TRUE(held.waiting("main", "trigger-screenshot"));
  EXPECT_TRUE(held.hold("main", event("trigger-screenshot", 6))) << "queues behind the ones waiting";
  EXPECT_EQ(ids(held.take("main", "trigger-screenshot")), (std::vector<std::uint64_t>{2, 4, 6}));
  clock.at += seconds(9);
  EXPECT_TRUE(held.hold("main", event("toggle-system-audio", 7))) << "its listener is still to come";
  held.listened("main");
  EXPECT_EQ(ids(held.take("main", "toggle-system-audio")), (std::vector<std::uint64_t>{7}));
  EXPECT_EQ(ids(held.take("main", "focus-text-input")), (std::vector<std::uint64_t>{3}));

  // Once the page has started, what it does not listen to is its own choice.
  EXPECT_TRUE(held.hold("main", event("capture-started", 8)));
  clock.at += seconds(1);
  EXPECT_FALSE(held.holding("main"));
  EXPECT_EQ(held.size("main"), 0u) << "left over from the start: dropped";
  EXPECT_FALSE(held.hold("main", event("capture-started", 9)));
  EXPECT_TRUE(held.take("main", "capture-started").empty());
}

TEST(HeldEvents, ReloadsAndClosedWindows) {
  HeldEvents held;
  held.page_started("main");
  held.hold("main", event("a", 1));
  // The load under way counts as the same start: what was held stays.
  held.page_started("main");
  EXPECT_EQ(held.size("main"), 1u);
  // A page that listened and reloads: leftovers were for the old page.
  held.listened("main");
  held.hold("main", event("a", 2));
  held.page_started("main");
  EXPECT_EQ(held.size("main"), 0u);
  EXPECT_TRUE(held.holding("main"));
  held.hold("main", event("b", 3));
  held.forget("main");
  EXPECT_EQ(held.size("main"), 0u);
  EXPECT_FALSE(held.holding("main"));
}

TEST(HeldEvents, KeepsTheNewestWithinItsLimits) {
  struct Case {
    const char* name;
    std::size_t limit, limit_bytes, payload, sent;
    std::vector<std::uint64_t> kept;
    std::size_t dropped;  // by the last hold
  } cases[] = {
      {"within both limits", 3, 100, 10, 3, {1, 2, 3}, 0},
      {"over the count", 3, 100, 10, 5, {3, 4, 5}, 1},
      {"over the bytes", 10, 25, 10, 4, {3, 4}, 1},
      {"one event larger than the byte limit stays alone", 10, 5, 10, 2, {2}, 1},
  };
  for (const auto& c : cases) {
    HeldEvents held({.events = c.limit, .bytes = c.limit_bytes});
    held.page_started("main");
    std::size_t dropped = 0;
    for (std::uint64_t id = 1; id <= c.sent; ++id) held.hold("main", event("e", id, std::string(c.payload, 'x')), &dropped);
    EXPECT_EQ(dropped, c.dropped) << c.name;
    held.listened("main");
    EXPECT_EQ(ids(held.take("main", "e")), c.kept) << c.name;
  }
}

}  // namespace
}  // namespace halvora::shell
