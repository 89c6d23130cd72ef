#pragma once
// Deterministic stand-ins: an event recorder, a hand-set clock, a scripted source.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "speaker/commands/vad.hpp"
#include "speaker/pulse/sample_source.hpp"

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
  mutable std::mutex mutex;
  std::vector<Recorded> events;
};

class ManualClock final : public Clock {
 public:
  time_point now() const override { return t; }
  void advance(std::chrono::milliseconds d) { t += d; }
  time_point t{};
};

// Plays a script: each step hands over a batch (and may run an action first, such
// as advancing the clock or requesting a stop); after the script it waits, and
// calls `on_idle` each time so the test can end the run.
class ScriptedSource final : public SampleSource {
 public:
  struct Step {
    std::vector<float> samples;
    std::function<void()> before;
  };
  explicit ScriptedSource(std::uint32_t rate) : rate_(rate) {}
  std::uint32_t sample_rate() const override { return rate_; }
  ReadStatus read(std::vector<float>& out, std::size_t max, std::chrono::milliseconds) override {
    while (!steps.empty()) {
      auto& step = steps.front();
      if (step.before) {
        auto fn = std::move(step.before);
        step.before = nullptr;
        fn();
      }
      if (step.samples.empty()) {
        steps.pop_front();
        continue;
      }
      const std::size_t n = std::min(max, step.samples.size());
      out.insert(out.end(), step.samples.begin(), step.samples.begin() + static_cast<std::ptrdiff_t>(n));
      step.samples.erase(step.samples.begin(), step.samples.begin() + static_cast<std::ptrdiff_t>(n));
      if (step.samples.empty()) steps.pop_front();
      return ReadStatus::samples;
    }
    ++idle_reads;
    if (end_when_done) return ReadStatus::ended;
    if (on_idle) on_idle();
    return ReadStatus::timeout;
  }
  void add(std::vector<float> samples, std::function<void()> before = nullptr) {
    steps.push_back({std::move(samples), std::move(before)});
  }

  std::deque<Step> steps;
  std::function<void()> on_idle;
  bool end_when_done = false;
  int idle_reads = 0;

 private:
  std::uint32_t rate_;
};

inline std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

// Little-endian readers over decoded WAV bytes.
inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::int16_t pcm_at(const std::vector<std::uint8_t>& b, std::size_t i) {
  return static_cast<std::int16_t>(le16(b, 44 + 2 * i));
}

std::vector<std::uint8_t> base64_decode(const std::string& text);

}  // namespace halvora::speaker::testing
