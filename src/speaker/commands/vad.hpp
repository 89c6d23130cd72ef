#pragma once
// Voice-activity detection and continuous recording as pure state machines: they
// take samples (and, for recording, the time) and report through an EventSink.
// The capture task (capture_task.hpp) feeds them from a sample source.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "speaker/commands/audio_state.hpp"

namespace halvora::speaker {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& name, Json payload) = 0;
};

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

float apply_noise_gate(float sample, float threshold);

struct HopLevels {
  float rms = 0.0f;
  float peak = 0.0f;
};
HopLevels analyse_hop(std::span<const float> hop);
bool is_speech(const HopLevels& levels, const VadConfig& config);

// Keeps the most recent `capacity` samples; storage grows only as samples arrive.
class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity);
  void push(std::span<const float> samples);
  // Appends the held samples, oldest first, to `out` and empties the ring.
  void drain_into(std::vector<float>& out);
  std::size_t size() const { return buf_.size(); }
  std::vector<float> contents() const;

 private:
  std::size_t capacity_;
  std::vector<float> buf_;
  std::size_t head_ = 0;  // oldest sample once the ring is full
};

class VadDetector {
 public:
  VadDetector(const VadConfig& config, std::uint32_t sample_rate, EventSink& sink);
  void feed(std::span<const float> samples);

  bool speaking() const { return is_speaking_; }
  const SampleRing& pre_speech_ring() const { return ring_; }

 private:
  void on_hop(std::vector<float>& hop);
  void deliver_cut();
  void end_utterance();
  void reset_utterance();

  VadConfig config_;
  std::uint32_t rate_;
  EventSink& sink_;
  std::vector<float> pending_;
  std::size_t pending_offset_ = 0;
  std::vector<float> hop_;
  SampleRing ring_;
  std::vector<float> speech_;
  bool is_speaking_ = false;
  std::size_t silence_hops_ = 0;
  std::size_t speech_hops_ = 0;
  std::size_t max_utterance_samples_;
};

// One continuous recording, from its start to its delivery.
class ContinuousRecorder {
 public:
  ContinuousRecorder(const VadConfig& config, std::uint32_t sample_rate, EventSink& sink, Clock::time_point started);
  // Emits "continuous-recording-start"; call once the stop listener is registered.
  void announce();
  // Records one sample taken at `now`; answers false once the recording is full or
  // its time limit is reached (it records nothing more then).
  bool add(float sample, Clock::time_point now);
  // Delivers what was recorded and emits "continuous-recording-stopped".
  void finish();
  std::size_t recorded() const { return buffer_.size(); }

 private:
  VadConfig config_;
  std::uint32_t rate_;
  EventSink& sink_;
  Clock::time_point started_;
  std::uint64_t capacity_;
  bool full_ = false;
  std::vector<float> buffer_;
};

// Normalises and encodes one utterance.
Result<std::string> encode_utterance(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace halvora::speaker
