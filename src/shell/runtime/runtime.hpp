#pragma once
// The task runtime: worker threads for asynchronous commands, a separate blocking
// pool for work that holds a thread (screen grabs, encoding, file I/O), named pools
// for work that waits on the network, timers and abortable tasks. Thread-safe; owned
// by the application, so every thread it starts stops and joins in shutdown().
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "shell/runtime/growing_pool.hpp"

namespace halvora::shell {

// Cooperative cancellation shared by a task and whoever holds its handle.
class AbortSignal {
 public:
  bool aborted() const { return flag_->load(std::memory_order_acquire); }
  // Sleeps up to `d`, waking early on abort; answers false once aborted.
  bool sleep_for(std::chrono::milliseconds d) const;

 private:
  friend class TaskHandle;
  friend class Runtime;
  struct Shared;
  explicit AbortSignal(std::shared_ptr<Shared> s);
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<std::atomic<bool>> flag_;
};

// Handle of a spawned abortable task. abort() asks the task to stop; the task sees it
// through its AbortSignal. finished() tells whether the task body has returned.
class TaskHandle {
 public:
  TaskHandle() = default;
  void abort() const;
  bool finished() const;
  // Waits until the body returns or `timeout` passes; answers whether it finished.
  bool wait_for(std::chrono::milliseconds timeout) const;
  std::uint64_t id() const;
  explicit operator bool() const { return static_cast<bool>(shared_); }

 private:
  friend class Runtime;
  explicit TaskHandle(std::shared_ptr<AbortSignal::Shared> s) : shared_(std::move(s)) {}
  std::shared_ptr<AbortSignal::Shared> shared_;
};

class Runtime {
 public:
  explicit Runtime(unsigned workers = 4, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `fn` on a worker thread.
  void spawn(std::function<void()> fn);
  // Runs `fn` on the blocking pool.
  void spawn_blocking(std::function<void()> fn);
  // Runs part(0) ... part(count - 1) side by side on the blocking pool and returns
  // once every one has returned. The calling thread takes each part that no pool
  // thread has begun, so a caller that runs on the pool itself, even on a pool full
  // of callers like it, never waits for a thread that is not coming. The first
  // exception a part throws is thrown here, after the other parts have returned.
  void run_parts(unsigned count, const std::function<void(unsigned)>& part);
  // Runs an abortable task on a worker thread.
  TaskHandle spawn_abortable(std::function<void(const AbortSignal&)> fn);
  // Calls `fn` on a worker thread after `delay`.
  void after(std::chrono::milliseconds delay, std::function<void()> fn);
  // Runs `fn` on the pool named `pool`, made with `threads` threads of its own on the
  // pool's first use (later sizes are ignored). For work that holds its thread while
  // it waits on the network: it never holds up the workers, and the size bounds how
  // many of its kind run at once. After shutdown() `fn` is dropped unrun.
  void spawn_on(const std::string& pool, unsigned threads, std::function<void()> fn);
  // The size of a named pool that grows: it keeps up to `kept` threads, and a task that finds
  // every one busy gets a thread of its own, up to `most` in all, so it never waits behind
  // tasks stuck on a slow peer. Threads beyond `kept` end after a spell of idleness.
  struct PoolSize {
    unsigned kept;
    unsigned most;
  };
  void spawn_on(const std::string& pool, PoolSize size, std::function<void()> fn);

  asio::io_context& io() { return io_; }
  // Stops every pool, then joins them in a fixed order: the workers, the blocking
  // pool, then the named pools in the order they were made. A task still running is
  // waited for. Call it from a thread none of them runs.
  void shutdown();

 private:
  asio::io_context io_;
  std::unique_ptr<asio::thread_pool> workers_;
  std::unique_ptr<asio::thread_pool> blocking_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
  std::atomic<bool> stopped_{false};
  std::mutex named_mutex_;
  bool named_closed_ = false;  // under named_mutex_
  std::vector<std::pair<std::string, std::unique_ptr<GrowingPool>>> named_;  // in the order made
};

}  // namespace halvora::shell
