#pragma once
// Time and size limits of every request to the hosted service and the endpoints it
// names, kept in one place.
#include <chrono>
#include <cstddef>

namespace halvora::api {

inline constexpr std::size_t kib = 1024;
inline constexpr std::size_t mib = 1024 * kib;

struct Limits {
  std::chrono::milliseconds connect{10'000};
  // Whole exchange of a request whose answer is read at once (uploads included).
  std::chrono::milliseconds total{120'000};
  // Chat stream: longest stretch without a single byte sent or received; then it fails.
  std::chrono::milliseconds stream_idle{60'000};
  // Background pings and error reports.
  std::chrono::milliseconds background{10'000};
  // A whole transcription call, counted from its arrival (a wait for a lane thread counts):
  // the page gives up on an utterance after 30 s, and a request it no longer waits for must
  // not hold a transcription thread from the next utterance.
  std::chrono::milliseconds transcription_call{28'000};

  // Largest answer body each record can need; a larger one is refused.
  std::size_t config_body = 1 * mib;
  std::size_t models_body = 4 * mib;
  std::size_t prompts_body = 8 * mib;
  std::size_t system_prompt_body = 1 * mib;
  std::size_t activity_body = 8 * mib;
  std::size_t transcription_body = 1 * mib;
  // Chat stream: one line of the event stream, and the whole streamed answer.
  std::size_t stream_line = 1 * mib;
  std::size_t stream_total = 32 * mib;
};

}  // namespace halvora::api
