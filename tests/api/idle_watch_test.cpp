/*
 * Replays timed progress reports into an IdleWatch and checks at which of them the transfer counts
 * as idle. Each case builds one watch from a limit and a start time, then feeds it steps in order.
 * Time points are computed rather than waited for, so the test does not sleep and does not depend
 * on machine speed.
 */
#include "api/idle_watch.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace halvora::api {
namespace {

using std::chrono::milliseconds;

// at_ms counts from the start of the transfer, not from the previous step. expired is compared for
// Sent steps only; a Received step just restarts the idle period.
struct Step {
  int at_ms;
  enum { Sent, Received } kind;
  std::int64_t sent;  // body bytes sent so far (Sent steps)
  bool expired;
};

struct Case {
  const char* name;
  int limit_ms;
  std::vector<Step> steps;
};

// Progress reports of a transfer, read against a 1 s limit (none for zero).
TEST(IdleWatch, AnyByteSentOrReceivedIsActivity) {
  // A Sent step is activity only when its byte count grows. In the second case 100 bytes are new
  // at 500 ms, so 1400 is 900 ms idle and passes, while 1501 is 1001 ms idle and expires. Exactly
  // 1000 ms is still within the limit.
  const std::vector<Case> cases = {
      {"a body going out slowly for longer than the limit",
       1000,
       {{900, Step::Sent, 100, false}, {1800, Step::Sent, 200, false}, {2700, Step::Sent, 300, false}}},
      {"a body that stops going out",
       1000,
       {{500, Step::Sent, 100, false}, {1400, Step::Sent, 100, false}, {1501, Step::Sent, 100, true}}},
      {"bytes arriving after the body is out",
       1000,
       {{500, Step::Sent, 100, false}, {1400, Step::Received, 0, false}, {2300, Step::Sent, 100, false},
        {2401, Step::Sent, 100, true}}},
      {"nothing at all", 1000, {{1000, Step::Sent, 0, false}, {1001, Step::Sent, 0, true}}},
      {"no limit", 0, {{3'600'000, Step::Sent, 0, false}}},
  };
  const auto start = IdleWatch::Clock::now();
  for (const auto& c : cases) {
    IdleWatch watch(milliseconds(c.limit_ms), start);
    for (const auto& step : c.steps) {
      const auto now = start + milliseconds(step.at_ms);
      if (step.kind == Step::Received) {
        watch.received(now);
        continue;
      }
      EXPECT_EQ(watch.expired(step.sent, now), step.expired) << c.name << " at " << step.at_ms << " ms";
    }
  }
}

}  // namespace
}  // namespace halvora::api
