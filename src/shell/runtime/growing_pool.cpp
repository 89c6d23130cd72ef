/*
 * Queues tasks under one lock and runs them outside it, on threads started as needed. A thread
 * cannot join itself, so on ending it moves its own handle from live_ to ended_. A later post() or
 * join() collects the handle and joins it.
 */
#include "shell/runtime/growing_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace halvora::shell {

GrowingPool::GrowingPool(unsigned kept, unsigned most, std::chrono::milliseconds linger)
    : kept_(kept), most_(std::max({most, kept, 1u})), linger_(linger) {}

GrowingPool::~GrowingPool() {
  stop();
  join();
}

void GrowingPool::post(std::function<void()> fn) {
  Threads done;
  {
    std::unique_lock lock(mutex_);
    if (stopped_) {
      lock.unlock();
      fn = nullptr;  // what it holds is released outside the lock
      return;
    }
    tasks_.push_back(std::move(fn));
    // A woken thread counts as idle until it has the lock again, so tasks are compared with idle
    // threads: two queued and one idle calls for another thread.
    if (tasks_.size() <= idle_)
      wake_.notify_one();
    else if (live_.size() < most_)
      start_thread();
    done.swap(ended_);
  }
  for (auto& t : done) t.join();
}

void GrowingPool::start_thread() {
  auto slot = live_.emplace(live_.end());
  try {
    // The new thread reads its slot only under the lock, after this assignment.
    *slot = std::thread([this, slot] { serve(slot); });
  } catch (const std::system_error&) {
    live_.erase(slot);  // no thread now: the task waits for one that frees up
  }
}

void GrowingPool::serve(Threads::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(lock, linger_, [&] { return stopped_ || !tasks_.empty(); });
    --idle_;
    if (stopped_) break;
    if (!woken) {
      // With kept_ at 2, a third thread ends after an idle linger_, while the remaining two wait
      // again.
      if (live_.size() > kept_) break;
      continue;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    // Destroys the task's captures before the lock is retaken.
    task = nullptr;
    lock.lock();
  }
  ended_.splice(ended_.end(), live_, self);
  if (live_.empty()) all_ended_.notify_all();
}

void GrowingPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_all();
}

void GrowingPool::join() {
  Threads done;
  {
    std::unique_lock lock(mutex_);
    all_ended_.wait(lock, [&] { return live_.empty(); });
    done.swap(ended_);
  }
  for (auto& t : done) t.join();
}

std::size_t GrowingPool::threads() const {
  std::lock_guard lock(mutex_);
  return live_.size();
}

}  // namespace halvora::shell
