#pragma once

#include <chrono>
#include <cstdint>

namespace halvora::api {

// A stream's idle limit: the longest stretch in which no byte arrives and none of the
// request body goes out. A large body still going out on a slow link is not idle.
class IdleWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // No limit when `limit` is zero.
  IdleWatch(std::chrono::milliseconds limit, Clock::time_point now) : limit_(limit), last_(now) {}

  void received(Clock::time_point now) { last_ = now; }

  // The transfer's progress report, with the body bytes sent so far: answers whether
  // the limit has passed.
  bool expired(std::int64_t sent, Clock::time_point now) {
    if (sent != sent_) {
      sent_ = sent;
      last_ = now;
    }
    return limit_.count() > 0 && now - last_ > limit_;
  }

 private:
  std::chrono::milliseconds limit_;
  Clock::time_point last_;
  std::int64_t sent_ = 0;
};

}  // namespace halvora::api
