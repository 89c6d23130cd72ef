#pragma once
// A pool of threads that grows while every thread is busy: a task that finds none free gets a
// thread of its own, up to a bound, so a task never waits behind ones stuck on a slow peer.
// Threads beyond those it keeps end once idle for a while. Owns its threads: join() (or the
// destructor) waits for every one of them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace halvora::shell {

class GrowingPool {
 public:
  // Keeps up to `kept` threads once started; runs at most `most` (at least `kept`, at least 1).
  GrowingPool(unsigned kept, unsigned most, std::chrono::milliseconds linger);
  ~GrowingPool();
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  // Runs `fn` on a pool thread; `fn` must not throw. Once stopped, `fn` is dropped unrun.
  void post(std::function<void()> fn);
  // Drops the tasks not yet begun; a running task goes on to its end.
  void stop();
  // Waits until every thread has ended. Call after stop(), from no thread of the pool.
  void join();
  // Threads running now (busy or idle).
  std::size_t threads() const;

 private:
  using Threads = std::list<std::thread>;
  void serve(Threads::iterator self);
  void start_thread();  // under mutex_

  const unsigned kept_;
  const unsigned most_;
  const std::chrono::milliseconds linger_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;       // a task or the stop
  std::condition_variable all_ended_;  // live_ became empty
  std::deque<std::function<void()>> tasks_;
  Threads live_;   // threads serving, under mutex_
  Threads ended_;  // threads past their last task, to be joined
  std::size_t idle_ = 0;
  bool stopped_ = false;
};

}  // namespace halvora::shell
