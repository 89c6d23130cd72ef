#include "speaker/commands/audio_state.hpp"

namespace halvora::speaker {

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

Json to_json(const VadConfig& c) {
  Json j = Json::object();
  j["enabled"] = c.enabled;
  j["hop_size"] = c.hop_size;
  j["sensitivity_rms"] = c.sensitivity_rms;
  j["peak_threshold"] = c.peak_threshold;
  j["silence_chunks"] = c.silence_chunks;
  j["min_speech_chunks"] = c.min_speech_chunks;
  j["pre_speech_chunks"] = c.pre_speech_chunks;
  j["noise_gate_threshold"] = c.noise_gate_threshold;
  j["max_recording_duration_secs"] = c.max_recording_duration_secs;
  return j;
}

Json to_json(const AudioDevice& d) {
  Json j = Json::object();
  j["id"] = d.id;
  j["name"] = d.name;
  j["is_default"] = d.is_default;
  return j;
}

}  // namespace halvora::speaker
