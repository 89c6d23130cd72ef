#pragma once
// Ends one running command from another thread: the command's HTTP transfer wakes
// at once and closes its connection, and nothing the command emits after the
// cancel gets out.
#include <atomic>
#include <functional>
#include <mutex>

namespace halvora::api {

class CancelToken {
 public:
  bool cancelled() const { return cancelled_.load(); }

  // Any thread. Once it has returned, `unless_cancelled` runs nothing more.
  void cancel();

  // Runs `fn` unless the token is cancelled, holding off a cancel while it runs;
  // answers whether it ran. `fn` must not wait for the thread that cancels.
  bool unless_cancelled(const std::function<void()>& fn);

  // The HTTP client's wake-up for a transfer in progress (empty to clear).
  void set_waker(std::function<void()> waker);

 private:
  std::mutex mutex_;
  std::atomic<bool> cancelled_{false};
  std::function<void()> waker_;
};

}  // namespace halvora::api
