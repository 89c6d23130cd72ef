#include "shell/runtime/runtime.hpp"

#include <algorithm>
#include <exception>
#include <new>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "shell/log.hpp"

namespace halvora::shell {

struct AbortSignal::Shared {
  std::shared_ptr<std::atomic<bool>> aborted = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  std::uint64_t id = 0;
};

namespace {
std::atomic<std::uint64_t> next_task_id{1};

void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    module_log("runtime").error("task ended by an exception: {}", e.what());
  } catch (...) {
    module_log("runtime").error("task ended by an unknown exception");
  }
}
}  // namespace

AbortSignal::AbortSignal(std::shared_ptr<Shared> s) : shared_(std::move(s)), flag_(shared_->aborted) {}

bool AbortSignal::sleep_for(std::chrono::milliseconds d) const {
  std::unique_lock lock(shared_->mutex);
  shared_->cv.wait_for(lock, d, [&] { return flag_->load(); });
  return !flag_->load();
}

void TaskHandle::abort() const {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->aborted->store(true, std::memory_order_release);
  }
  shared_->cv.notify_all();
}

bool TaskHandle::finished() const {
  if (!shared_) return true;
  std::lock_guard lock(shared_->mutex);
  return shared_->finished;
}

bool TaskHandle::wait_for(std::chrono::milliseconds timeout) const {
  if (!shared_) return true;
  std::unique_lock lock(shared_->mutex);
  return shared_->cv.wait_for(lock, timeout, [&] { return shared_->finished; });
}

std::uint64_t TaskHandle::id() const { return shared_ ? shared_->id : 0; }

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : workers_(std::make_unique<asio::thread_pool>(workers)),
      blocking_(std::make_unique<asio::thread_pool>(blocking_threads)),
      guard_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(io_.get_executor())) {
  // Timers live on io_; one worker of the pool runs it for the life of the runtime.
  asio::post(*workers_, [this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (stopped_.exchange(true)) return;
  // Joined outside the lock: a task that ends by spawning another must not wait on it.
  std::vector<GrowingPool*> named;
  {
    std::lock_guard lock(named_mutex_);
    named_closed_ = true;
    for (auto& [name, pool] : named_) named.push_back(pool.get());
  }
  guard_.reset();
  io_.stop();
  workers_->stop();
  blocking_->stop();
  for (auto* pool : named) pool->stop();
  workers_->join();
  blocking_->join();
  for (auto* pool : named) pool->join();
}

void Runtime::spawn_on(const std::string& pool, unsigned threads, std::function<void()> fn) {
  spawn_on(pool, PoolSize{threads, threads}, std::move(fn));
}

void Runtime::spawn_on(const std::string& pool, PoolSize size, std::function<void()> fn) {
  // How long a thread beyond those kept waits for another task before it ends.
  constexpr std::chrono::seconds linger{10};
  std::unique_lock lock(named_mutex_);
  if (named_closed_) {
    lock.unlock();
    fn = nullptr;  // what it holds is released outside the lock
    return;
  }
  auto it = std::find_if(named_.begin(), named_.end(), [&](const auto& entry) { return entry.first == pool; });
  if (it == named_.end())
    it = named_.insert(named_.end(), {pool, std::make_unique<GrowingPool>(size.kept, size.most, linger)});
  // The pool lives as long as the runtime; one stopped meanwhile drops the task.
  GrowingPool* named = it->second.get();
  lock.unlock();
  named->post([fn = std::move(fn)] { run_guarded(fn); });
}

void Runtime::spawn(std::function<void()> fn) {
  asio::post(*workers_, [fn = std::move(fn)] { run_guarded(fn); });
}

void Runtime::spawn_blocking(std::function<void()> fn) {
  asio::post(*blocking_, [fn = std::move(fn)] { run_guarded(fn); });
}

namespace {

// The parts of one run_parts call. A helper that starts after the last part was
// taken touches only this, which it keeps alive; `part` is called only for a part
// taken, and the caller returns only after every taken part has returned.
struct Parts {
  const std::function<void(unsigned)>* part;
  unsigned count;
  std::atomic<unsigned> next{0};
  std::mutex mutex;
  std::condition_variable done;
  unsigned returned = 0;       // under mutex
  std::exception_ptr failure;  // the first, under mutex

  // Takes and runs parts until none is left.
  void take_all() {
    for (unsigned i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      std::exception_ptr thrown;
      try {
        (*part)(i);
      } catch (...) {
        thrown = std::current_exception();
      }
      std::lock_guard lock(mutex);
      if (thrown && !failure) failure = thrown;
      if (++returned == count) done.notify_all();
    }
  }
};

}  // namespace

void Runtime::run_parts(unsigned count, const std::function<void(unsigned)>& part) {
  if (count == 0) return;
  auto parts = std::make_shared<Parts>();
  parts->part = &part;
  parts->count = count;
  // A helper that cannot be queued (out of memory) leaves its parts to this thread.
  try {
    for (unsigned i = 1; i < count && !stopped_; ++i) asio::post(*blocking_, [parts] { parts->take_all(); });
  } catch (const std::bad_alloc&) {
  }
  parts->take_all();
  std::unique_lock lock(parts->mutex);
  parts->done.wait(lock, [&] { return parts->returned == count; });
  if (parts->failure) std::rethrow_exception(parts->failure);
}

TaskHandle Runtime::spawn_abortable(std::function<void(const AbortSignal&)> fn) {
  auto shared = std::make_shared<AbortSignal::Shared>();
  shared->id = next_task_id.fetch_add(1);
  asio::post(*workers_, [shared, fn = std::move(fn)] {
    AbortSignal signal(shared);
    run_guarded([&] { fn(signal); });
    {
      std::lock_guard lock(shared->mutex);
      shared->finished = true;
    }
    shared->cv.notify_all();
  });
  return TaskHandle(shared);
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(io_, delay);
  timer->async_wait([this, timer, fn = std::move(fn)](const std::error_code& ec) {
    if (!ec) spawn(fn);
  });
}

}  // namespace halvora::shell
