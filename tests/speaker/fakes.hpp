/*
 * Lets tests look at emitted events, set the time and read numbers out of WAV bytes. The sink's
 * methods share one lock and return copies, so a test can inspect events while another thread
 * emits.
 */
#pragma once
// Deterministic stand-ins: an event recorder and a hand-set clock (the scripted
// source sits beside its interface, in speaker/pulse/scripted_source.hpp).
#include <mutex>
#include <string>
#include <vector>

#include "speaker/commands/vad.hpp"

namespace halvora::speaker::testing {

struct Recorded {
  std::string name;
  Json payload;
};

class RecordingSink final : public EventSink {
 public:
  void emit(const std::string& name, Json payload) override {
    std::lock_guard lock(mutex);
    events.push_back({name, std::move(payload)});
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name);
    return out;
  }
  std::vector<Recorded> named(const std::string& name) const {
    std::lock_guard lock(mutex);
    std::vector<Recorded> out;
    for (const auto& e : events)
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Mutable so that the const readers can lock it. Code that touches events directly must hold it
  // while emits may still come.
  mutable std::mutex mutex;
  std::vector<Recorded> events;
};

class ManualClock final : public Clock {
 public:
  time_point now() const override { return t; }
  void advance(std::chrono::milliseconds d) { t += d; }
  time_point t{};
};

inline std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

// Little-endian readers over decoded WAV bytes.
inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Bytes promote to int, so the top one is cast first: shifted by 24, a value of 128 or more
  // would not fit a signed int. The caller keeps at + 3 inside b.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Assumes a 44-byte header and 16-bit mono samples: sample 3 is read from bytes 50 and 51, and
// 0xFFFF becomes -1.
inline std::int16_t pcm_at(const std::vector<std::uint8_t>& b, std::size_t i) {
  return static_cast<std::int16_t>(le16(b, 44 + 2 * i));
}

std::vector<std::uint8_t> base64_decode(const std::string& text);

}  // namespace halvora::speaker::testing
