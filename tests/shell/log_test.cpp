// The end of the process while other threads may still log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/log.hpp"

namespace halvora::shell {
namespace {

TEST(EndProcess, TheLoggersOutliveTheLastFlush) {
  auto& before = module_log("end-test");
  flush_logs();
  ASSERT_NE(spdlog::default_logger(), nullptr);
  EXPECT_EQ(&module_log("end-test"), &before);  // still registered, so a reference held stays good
  module_log("end-test-made-after").info("a line after the flush");
}

// Threads that log, and make loggers, as fast as they can until the process is gone.
[[noreturn]] void end_while_threads_log() {
  spdlog::default_logger()->set_level(spdlog::level::off);  // nothing written, everything looked up
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&started, t] {
      ++started;
      for (unsigned i = 0;; ++i)
        module_log("late-" + std::to_string(t) + "-" + std::to_string(i % 64)).info("line {}", i);
    });
  while (started < 4) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  end_process(7);
}

TEST(EndProcess, EndsWithItsCodeWhileThreadsStillLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 5; ++round) EXPECT_EXIT(end_while_threads_log(), ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace halvora::shell
