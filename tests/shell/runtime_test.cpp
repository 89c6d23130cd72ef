#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/runtime/runtime.hpp"

namespace halvora::shell {
namespace {

TEST(NamedPools, RunOnTheirOwnThreadsAndTheSameNameIsTheSamePool) {
  Runtime runtime(1, 1);
  std::promise<std::thread::id> first, second;
  runtime.spawn_on("network", 1, [&] { first.set_value(std::this_thread::get_id()); });
  runtime.spawn_on("network", 5, [&] { second.set_value(std::this_thread::get_id()); });
  const auto a = first.get_future().get();
  const auto b = second.get_future().get();
  EXPECT_NE(a, std::this_thread::get_id());
  EXPECT_EQ(a, b);  // one thread: the later size was ignored
  runtime.shutdown();
}

TEST(NamedPools, ShutdownWaitsForARunningTaskAndDropsLaterOnes) {
  Runtime runtime(1, 1);
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  bool finished = false;
  runtime.spawn_on("slow", 1, [&, released] {
    started.set_value();
    released.wait();
    finished = true;
  });
  started.get_future().wait();
  std::thread stopper([&] { runtime.shutdown(); });
  release.set_value();
  stopper.join();
  EXPECT_TRUE(finished);

  auto held = std::make_shared<int>(0);
  runtime.spawn_on("slow", 1, [held] {});
  runtime.spawn_on("new", 1, [held] {});
  EXPECT_EQ(held.use_count(), 1);  // both dropped, unrun
}

TEST(NamedPools, ATaskThatThrowsLeavesThePoolServing) {
  Runtime runtime(1, 1);
  runtime.spawn_on("network", 1, [] { throw std::runtime_error("boom"); });
  std::promise<void> next;
  runtime.spawn_on("network", 1, [&] { next.set_value(); });
  next.get_future().wait();
  runtime.shutdown();
}

// A task that finds every thread of a growing pool busy gets one of its own, up to the
// bound; past it tasks wait their turn; the extra threads end once idle.
TEST(NamedPools, AGrowingPoolGivesABusyPoolsTaskAThreadOfItsOwn) {
  GrowingPool pool(1, 3, std::chrono::milliseconds(50));
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  bool released = false;
  auto blocker = [&] {
    std::unique_lock lock(mutex);
    ++running;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  for (int i = 0; i < 3; ++i) pool.post(blocker);
  std::promise<void> fourth;
  auto fourth_ran = fourth.get_future();
  pool.post([&] { fourth.set_value(); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return running == 3; }));
  }
  EXPECT_EQ(pool.threads(), 3u);
  // Past the bound: the fourth waits for a thread to free up.
  EXPECT_EQ(fourth_ran.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  EXPECT_EQ(fourth_ran.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  for (int i = 0; i < 600 && pool.threads() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pool.threads(), 1u);
  pool.stop();
  pool.join();
}

TEST(RunParts, EveryPartRunsOnceAndThePoolTakesSome) {
  Runtime runtime(1, 2);
  std::vector<std::atomic<int>> runs(6);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  // The first two parts wait for each other: they only both end if they run side by side.
  std::atomic<int> waiting{0};
  runtime.run_parts(6, [&](unsigned i) {
    ++runs[i];
    {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    if (i < 2) {
      ++waiting;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (waiting < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }
  });
  for (const auto& r : runs) EXPECT_EQ(r, 1);
  EXPECT_EQ(waiting, 2);
  EXPECT_GE(threads.size(), 2u);
  runtime.run_parts(0, [](unsigned) { FAIL() << "no part to run"; });
  runtime.shutdown();
}

// Encodes run on the blocking pool and split their own work on it: with every pool
// thread such a caller, their parts still all run, on the callers themselves.
TEST(RunParts, CallersThatFillThePoolFinish) {
  Runtime runtime(1, 2);
  constexpr int callers = 4;
  std::atomic<int> parts_run{0};
  std::vector<std::promise<void>> finished(callers);
  for (int c = 0; c < callers; ++c)
    runtime.spawn_blocking([&, c] {
      runtime.run_parts(8, [&](unsigned) {
        // A part that splits again, as a picture's encoding does inside a screenshot's.
        runtime.run_parts(3, [&](unsigned) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          ++parts_run;
        });
      });
      finished[c].set_value();
    });
  for (auto& f : finished)
    ASSERT_EQ(f.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a caller never finished";
  EXPECT_EQ(parts_run, callers * 8 * 3);
  runtime.shutdown();
}

TEST(RunParts, APartsExceptionReachesTheCallerAfterTheOthersReturned) {
  Runtime runtime(1, 2);
  std::atomic<int> returned{0};
  try {
    runtime.run_parts(5, [&](unsigned i) {
      if (i == 2) throw std::runtime_error("part 2 failed");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++returned;
    });
    ADD_FAILURE() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "part 2 failed");
  }
  EXPECT_EQ(returned, 4);
  runtime.shutdown();
  // After shutdown no pool thread is left: the caller runs every part.
  std::set<std::thread::id> threads;
  runtime.run_parts(3, [&](unsigned) { threads.insert(std::this_thread::get_id()); });
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace halvora::shell
