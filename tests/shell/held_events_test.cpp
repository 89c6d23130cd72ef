#include "shell/bridge/held_events.hpp"

#include <gtest/gtest.h>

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

TEST(HeldEvents, AStartingPageGetsItsEventsInOrderWhenItListens) {
  HeldEvents held;
  EXPECT_FALSE(held.hold("main", event("trigger-screenshot", 1))) << "no page started: nothing to wait for";
  held.page_started("main");
  EXPECT_TRUE(held.hold("main", event("trigger-screenshot", 2)));
  EXPECT_TRUE(held.hold("main", event("focus-text-input", 3)));
  EXPECT_TRUE(held.hold("main", event("trigger-screenshot", 4)));
  EXPECT_FALSE(held.hold("dashboard", event("trigger-screenshot", 5))) << "held per window";

  // The page listens to one event, then the next: each gets its own, oldest first.
  held.listened("main");
  EXPECT_FALSE(held.holding("main"));
  EXPECT_TRUE(held.waiting("main", "trigger-screenshot"));
  // Sent while the first ones still wait: it queues behind them.
  EXPECT_TRUE(held.hold("main", event("trigger-screenshot", 6)));
  EXPECT_EQ(ids(held.take("main", "trigger-screenshot")), (std::vector<std::uint64_t>{2, 4, 6}));
  EXPECT_FALSE(held.hold("main", event("trigger-screenshot", 7))) << "listened and nothing waits: not held";
  EXPECT_FALSE(held.hold("main", event("capture-started", 8))) << "the page has listened: its own choice";
  EXPECT_EQ(ids(held.take("main", "focus-text-input")), (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(held.size("main"), 0u);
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
    HeldEvents held(c.limit, c.limit_bytes);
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
