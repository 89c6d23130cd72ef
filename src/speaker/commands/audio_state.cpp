/*
 * Converts the capture settings and device records to and from JSON, checks the settings' bounds
 * and keeps the stop flags of running recordings. Decoding checks only that the fields can be
 * read; validate_vad_config must follow before a configuration is stored or used.
 */
#include "speaker/commands/audio_state.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace halvora::speaker {

// Fields are read in a fixed order and the first failure is returned, so a record with several bad
// fields reports just one.
Result<VadConfig> decode_json(const Json& value, std::type_identity<VadConfig>) {
  shell::RecordReader r(value, "VadConfig", 9);
  if (!r) return r.error();
  VadConfig c;
  auto enabled = r.field<bool>("enabled");
  if (!enabled) return enabled.error();
  auto hop = r.field<std::size_t>("hop_size");
  if (!hop) return hop.error();
  auto rms = r.field<float>("sensitivity_rms");
  if (!rms) return rms.error();
  auto peak = r.field<float>("peak_threshold");
  if (!peak) return peak.error();
  auto silence = r.field<std::size_t>("silence_chunks");
  if (!silence) return silence.error();
  auto min_speech = r.field<std::size_t>("min_speech_chunks");
  if (!min_speech) return min_speech.error();
  auto pre = r.field<std::size_t>("pre_speech_chunks");
  if (!pre) return pre.error();
  auto gate = r.field<float>("noise_gate_threshold");
  if (!gate) return gate.error();
  auto max_secs = r.field<std::uint64_t>("max_recording_duration_secs");
  if (!max_secs) return max_secs.error();
  c.enabled = *enabled;
  c.hop_size = *hop;
  c.sensitivity_rms = *rms;
  c.peak_threshold = *peak;
  c.silence_chunks = *silence;
  c.min_speech_chunks = *min_speech;
  c.pre_speech_chunks = *pre;
  c.noise_gate_threshold = *gate;
  c.max_recording_duration_secs = *max_secs;
  return c;
}

namespace {
// Floats go out through the double nearest to their shortest text, which the JSON
// writer prints back as that same short text.
Json float_json(float v) {
  // JSON has no notation for NaN or infinity, so these go out as null.
  if (!std::isfinite(v)) return nullptr;
  // For example, 0.012f widened directly would print as about 0.0120000001; going through the text
  // "0.012" gives 0.012.
  return std::strtod(shortest_float_text(v).c_str(), nullptr);
}
}  // namespace

std::string shortest_float_text(float value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars writes no terminating zero, so r.ptr is what marks the end of the text.
  return std::string(buf, r.ptr);
}

// The keys must match those decode_json reads, since a page may send back the record it was given.
Json to_json(const VadConfig& c) {
  Json j = Json::object();
  j["enabled"] = c.enabled;
  j["hop_size"] = c.hop_size;
  j["sensitivity_rms"] = float_json(c.sensitivity_rms);
  j["peak_threshold"] = float_json(c.peak_threshold);
  j["silence_chunks"] = c.silence_chunks;
  j["min_speech_chunks"] = c.min_speech_chunks;
  j["pre_speech_chunks"] = c.pre_speech_chunks;
  j["noise_gate_threshold"] = float_json(c.noise_gate_threshold);
  j["max_recording_duration_secs"] = c.max_recording_duration_secs;
  return j;
}

Status validate_vad_config(const VadConfig& c) {
  // Written so that a NaN fails the range test too.
  if (!(c.sensitivity_rms >= 0.0f && c.sensitivity_rms <= 1.0f))
    return make_error("Invalid sensitivity_rms: must be 0.0-1.0");
  // The limit itself is accepted: 3600 passes and 3601 fails.
  if (c.max_recording_duration_secs > 3600)
    return make_error("Invalid max_recording_duration_secs: must be <= 3600 (1 hour)");
  // A hop without samples would never consume the stream.
  if (c.hop_size == 0) return make_error("Invalid hop_size: must be at least 1");
  return ok();
}

Json to_json(const AudioDevice& d) {
  Json j = Json::object();
  j["id"] = d.id;
  j["name"] = d.name;
  j["is_default"] = d.is_default;
  return j;
}

// Ids count up from 1 and are not reused, so a late remove cannot hit another recording's flag.
std::uint64_t ManualStopListeners::add(Flag flag) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  flags_.emplace(id, std::move(flag));
  return id;
}

void ManualStopListeners::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  flags_.erase(id);
}

// Reaches only the flags registered at this moment; a request is not kept for recordings that
// register later. Relaxed order is enough because the flag publishes no other data.
void ManualStopListeners::notify_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, flag] : flags_) flag->store(true, std::memory_order_relaxed);
}

}  // namespace halvora::speaker
