#include "shell/user_activation.hpp"

namespace halvora::shell {

void UserActivation::note(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  if (!last_ || at > *last_) last_ = at;
}

bool UserActivation::consume(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!last_) return false;
  const auto age = now - *last_;
  // A time ahead of `now` (another thread's clock read) counts as now.
  const bool fresh = age <= kLifetime;
  last_.reset();
  return fresh;
}

void UserActivation::spend() {
  std::lock_guard lock(mutex_);
  last_.reset();
}

}  // namespace halvora::shell
