#pragma once
// Time limits of every request to the hosted service and the endpoints it names,
// kept in one place.
#include <chrono>

namespace halvora::api {

struct Limits {
  std::chrono::milliseconds connect{10'000};
  // Whole exchange of a request whose answer is read at once (uploads included).
  std::chrono::milliseconds total{120'000};
  // Chat stream: longest stretch without a single byte; then reading fails.
  std::chrono::milliseconds stream_idle{60'000};
  // Background pings and error reports.
  std::chrono::milliseconds background{10'000};
};

}  // namespace halvora::api
