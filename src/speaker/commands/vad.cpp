/*
 * Turns float samples into encoded utterances, reported as events. In voice-activity mode the
 * samples are cut into hops, gated and classed as speech or silence; a ring keeps the sound before
 * speech and is emptied into the utterance when speech begins, which then ends on enough silence
 * or at its length limit. Continuous recording stores raw samples up to a limit and gates them all
 * in finish(). Neither state machine takes a lock, so calls on one object must not overlap.
 */
#include "speaker/commands/vad.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "speaker/commands/wav.hpp"
#include "speaker/log.hpp"

namespace halvora::speaker {
namespace {
// Up-front reservations stay below this; larger buffers grow as audio arrives.
constexpr std::size_t kMaxReserve = std::size_t{1} << 24;

// Caps at the largest size instead of wrapping round to a small one.
std::size_t saturating_mul(std::size_t a, std::size_t b) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return std::numeric_limits<std::size_t>::max();
  return a * b;
}
}  // namespace

// Scales a sample below the threshold by the cube root of its relative level, so quiet sound fades
// instead of being cut: with a threshold of 0.008, 0.001 is an eighth of it and becomes 0.0005. A
// threshold of zero changes nothing and never reaches the division.
float apply_noise_gate(float x, float threshold) {
  const float mag = std::fabs(x);
  if (mag < threshold) return x * std::pow(mag / threshold, 1.0f / 3.0f);
  return x;
}

HopLevels analyse_hop(std::span<const float> hop) {
  HopLevels l;
  if (hop.empty()) return l;
  float sum = 0.0f;
  for (float x : hop) {
    sum += x * x;
    const float m = std::fabs(x);
    if (m > l.peak) l.peak = m;  // a NaN never compares greater
  }
  // One NaN in the hop makes rms NaN, which fails the comparison in is_speech(); such a hop can
  // count as speech only by its peak.
  l.rms = std::sqrt(sum / static_cast<float>(hop.size()));
  return l;
}

bool is_speech(const HopLevels& l, const VadConfig& c) {
  return l.rms > c.sensitivity_rms || l.peak > c.peak_threshold;
}

Result<std::string> encode_utterance(std::span<const float> samples, std::uint32_t rate) {
  const auto normalised = normalize_audio(samples, kNormalizeTarget);
  return samples_to_wav_base64(rate, normalised);
}

// --- SampleRing --------------------------------------------------------------------

SampleRing::SampleRing(std::size_t capacity) : capacity_(capacity) { buf_.reserve(std::min(capacity, kMaxReserve)); }

void SampleRing::push(std::span<const float> s) {
  if (capacity_ == 0) return;
  if (s.size() >= capacity_) {
    buf_.assign(s.end() - static_cast<std::ptrdiff_t>(capacity_), s.end());
    head_ = 0;
    return;
  }
  std::size_t i = 0;
  while (buf_.size() < capacity_ && i < s.size()) buf_.push_back(s[i++]);
  // Once full, the oldest samples are overwritten: capacity 4 holding 1 2 3 4 takes 5 6 as 5 6 3 4
  // with head_ at 2, which reads back as 3 4 5 6.
  for (; i < s.size(); ++i) {
    buf_[head_] = s[i];
    head_ = (head_ + 1) % capacity_;
  }
}

void SampleRing::drain_into(std::vector<float>& out) {
  out.insert(out.end(), buf_.begin() + static_cast<std::ptrdiff_t>(head_), buf_.end());
  out.insert(out.end(), buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
  buf_.clear();
  head_ = 0;
}

std::vector<float> SampleRing::contents() const {
  std::vector<float> out;
  out.insert(out.end(), buf_.begin() + static_cast<std::ptrdiff_t>(head_), buf_.end());
  out.insert(out.end(), buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
  return out;
}

// --- VadDetector ---------------------------------------------------------------------

VadDetector::VadDetector(const VadConfig& config, std::uint32_t rate, EventSink& sink)
    : config_(config),
      rate_(rate),
      sink_(sink),
      ring_(saturating_mul(config.hop_size, config.pre_speech_chunks)),
      max_utterance_samples_(static_cast<std::size_t>(rate) * 30) {
  hop_.reserve(std::min(config_.hop_size, kMaxReserve));
}

void VadDetector::feed(std::span<const float> samples) {
  if (config_.hop_size == 0) return;  // refused at start; never loop on empty hops
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  while (pending_.size() - pending_offset_ >= config_.hop_size) {
    auto first = pending_.begin() + static_cast<std::ptrdiff_t>(pending_offset_);
    hop_.assign(first, first + static_cast<std::ptrdiff_t>(config_.hop_size));
    // Moving an offset and erasing once after the loop avoids shifting the rest for each hop. With
    // hops of 4, ten pending samples give two hops and leave two for the next call.
    pending_offset_ += config_.hop_size;
    for (float& x : hop_) x = apply_noise_gate(x, config_.noise_gate_threshold);
    on_hop(hop_);
  }
  // Keep only the unfinished hop.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_offset_));
  pending_offset_ = 0;
}

void VadDetector::on_hop(std::vector<float>& hop) {
  if (is_speech(analyse_hop(hop), config_)) {
    if (!is_speaking_) {
      is_speaking_ = true;
      speech_hops_ = 0;
      // The ring holds the sound just before this hop, so it goes in first to keep the samples in
      // time order.
      ring_.drain_into(speech_);
      sink_.emit("speech-start", nullptr);
    }
    ++speech_hops_;
    speech_.insert(speech_.end(), hop.begin(), hop.end());
    // A pause shorter than silence_chunks hops is bridged this way, and its hops stay in the
    // utterance.
    silence_hops_ = 0;
    if (speech_.size() > max_utterance_samples_) deliver_cut();
    return;
  }
  if (is_speaking_) {
    ++silence_hops_;
    speech_.insert(speech_.end(), hop.begin(), hop.end());
    if (silence_hops_ >= config_.silence_chunks) end_utterance();
    return;
  }
  ring_.push(hop);
}

void VadDetector::deliver_cut() {
  // Long speech goes out in pieces, untrimmed and without the minimum-length test.
  auto encoded = encode_utterance(speech_, rate_);
  if (encoded) {
    sink_.emit("speech-detected", std::move(*encoded));
  } else {
    commands_log().error("Failed to encode speech to WAV");
    sink_.emit("audio-encoding-error", "Failed to encode speech");
  }
  // The ring received nothing during speech and is still empty, so if speech goes on, the next hop
  // opens a new utterance with its own speech-start and no overlap.
  reset_utterance();
}

void VadDetector::end_utterance() {
  // Counts only the hops classed as speech, not the pre-speech sound or the pauses.
  if (speech_hops_ >= config_.min_speech_chunks) {
    const std::size_t silence = saturating_mul(silence_hops_, config_.hop_size);
    const std::size_t keep = static_cast<std::size_t>(rate_) * 15 / 100;
    // Leaves 150 ms of the closing silence: at 48000 Hz, 50 silent hops of 1024 are 51200 samples,
    // keep is 7200 and 44000 are trimmed.
    const std::size_t trim = silence > keep ? std::min(silence - keep, speech_.size()) : 0;
    speech_.resize(speech_.size() - trim);
    auto encoded = encode_utterance(speech_, rate_);
    if (encoded) {
      sink_.emit("speech-detected", std::move(*encoded));
    } else {
      commands_log().error("Failed to encode speech to WAV");
      sink_.emit("audio-encoding-error", "Failed to encode speech");
    }
  } else {
    sink_.emit("speech-discarded", "Audio too short (likely background noise)");
  }
  reset_utterance();
}

void VadDetector::reset_utterance() {
  speech_.clear();
  is_speaking_ = false;
  silence_hops_ = 0;
  speech_hops_ = 0;
}

// --- ContinuousRecorder ------------------------------------------------------------

ContinuousRecorder::ContinuousRecorder(const VadConfig& config, std::uint32_t rate, EventSink& sink,
                                       Clock::time_point started)
    : config_(config), rate_(rate), sink_(sink), started_(started) {
  const std::uint64_t secs = config.max_recording_duration_secs;
  capacity_ = secs != 0 && rate > std::numeric_limits<std::uint64_t>::max() / secs
                  ? std::numeric_limits<std::uint64_t>::max()
                  : std::uint64_t{rate} * secs;
  // Reserved whole so that recording never reallocates; a reservation the system
  // refuses leaves the buffer to grow instead.
  try {
    // The size is tested first because a request above max_size() throws std::length_error, which
    // the handler below does not catch.
    if (capacity_ <= buffer_.max_size()) buffer_.reserve(static_cast<std::size_t>(capacity_));
  } catch (const std::bad_alloc&) {
    commands_log().warn("Could not reserve the recording buffer; it grows as audio arrives");
  }
}

void ContinuousRecorder::announce() { sink_.emit("continuous-recording-start", config_.max_recording_duration_secs); }

bool ContinuousRecorder::add(float sample, Clock::time_point now) {
  if (full_) return false;
  buffer_.push_back(sample);
  const auto elapsed = now - started_;
  // Progress is paced by the samples, once per second of audio, but reports the clock's time, so
  // the two can drift apart.
  if (rate_ != 0 && buffer_.size() % rate_ == 0) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    sink_.emit("recording-progress", static_cast<std::uint64_t>(std::max<std::int64_t>(secs, 0)));
  }
  // The sample that reaches a limit is kept although the answer is false. The time limit covers a
  // source that delivers fewer samples than its rate promises, but it is tested only when a sample
  // arrives.
  if (buffer_.size() >= capacity_ || elapsed >= std::chrono::seconds(config_.max_recording_duration_secs)) full_ = true;
  return !full_;
}

void ContinuousRecorder::finish() {
  if (buffer_.empty()) {
    commands_log().warn("No audio captured in continuous mode");
    sink_.emit("audio-encoding-error", "No audio recorded");
  } else {
    for (float& x : buffer_) x = apply_noise_gate(x, config_.noise_gate_threshold);
    auto encoded = encode_utterance(buffer_, rate_);
    if (encoded) {
      sink_.emit("speech-detected", std::move(*encoded));
    } else {
      commands_log().error("Failed to encode continuous audio: {}", encoded.message());
      sink_.emit("audio-encoding-error", encoded.message());
    }
  }
  // Swapping with an empty vector gives the memory back; clear() would keep the whole reservation.
  std::vector<float>().swap(buffer_);
  sink_.emit("continuous-recording-stopped", nullptr);
}

}  // namespace halvora::speaker
