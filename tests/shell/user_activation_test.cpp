// The record of the user's last action: fresh for a few seconds, used up by the request it
// lets through.
#include "shell/user_activation.hpp"

#include <gtest/gtest.h>

namespace {

using halvora::shell::UserActivation;
using namespace std::chrono_literals;

TEST(UserActivation, AnActionLetsOneRequestThroughWhileItIsFresh) {
  const auto t = UserActivation::Clock::time_point{} + 1h;
  struct Row {
    const char* name;
    std::vector<UserActivation::Clock::duration> actions;  // after t
    UserActivation::Clock::duration asked;                  // after t
    bool allowed;
  };
  const Row rows[] = {
      {"no action ever", {}, 0s, false},
      {"right after", {0s}, 100ms, true},
      {"at the end of its life", {0s}, UserActivation::kLifetime, true},
      {"past its life", {0s}, UserActivation::kLifetime + 1ms, false},
      {"an older action then a fresh one", {0s, 10s}, 12s, true},
      {"a fresh action noted late behind an older one", {10s, 0s}, 12s, true},
      {"noted by another thread a moment after the request's clock", {1s}, 0s, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UserActivation activation;
    for (auto at : row.actions) activation.note(t + at);
    EXPECT_EQ(activation.consume(t + row.asked), row.allowed);
    // Used up either way: a second request needs a new action.
    EXPECT_FALSE(activation.consume(t + row.asked));
    activation.note(t + row.asked);
    EXPECT_TRUE(activation.consume(t + row.asked + 1s));
  }
}

}  // namespace
