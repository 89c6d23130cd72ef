#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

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

}  // namespace
}  // namespace halvora::shell
