/*
 * One mutex orders cancels, guarded calls and waker changes: a cancel waits for a running `fn`,
 * and a waker that has been replaced or cleared is not called afterwards.
 */
#include "api/cancel.hpp"

namespace halvora::api {

void CancelToken::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (waker_) waker_();
}

bool CancelToken::unless_cancelled(const std::function<void()>& fn) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  fn();
  return true;
}

void CancelToken::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
}

}  // namespace halvora::api
