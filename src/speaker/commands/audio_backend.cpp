/*
 * Turns snapshots of the PulseAudio server into device lists, a default sample rate and an open
 * loopback source. Each query method takes a fresh snapshot, so nothing is cached between calls,
 * and a failed step hands its error to the caller. The two list functions work on a snapshot alone
 * and need no server.
 */
#include "speaker/commands/audio_backend.hpp"

#include "speaker/commands/sound_settings.hpp"
#include "speaker/pulse/loopback_source.hpp"
#include "speaker/pulse/pulse_server.hpp"

namespace halvora::speaker {

// A sink without a description is named by its position among all sinks: the second one becomes
// "Speaker 1". When the server reports no default sink, no entry is marked as default.
std::vector<AudioDevice> output_devices_of(const PulseSnapshot& s) {
  std::vector<AudioDevice> out;
  for (std::size_t i = 0; i < s.sinks.size(); ++i) {
    const auto& sink = s.sinks[i];
    out.push_back(AudioDevice{sink.name, sink.description.empty() ? "Speaker " + std::to_string(i) : sink.description,
                              !s.default_sink.empty() && sink.name == s.default_sink});
  }
  return out;
}

std::vector<AudioDevice> input_devices_of(const PulseSnapshot& s) {
  std::vector<AudioDevice> out;
  // Counts only the sources that are kept, so with a monitor listed first, an undescribed
  // microphone after it is still "Microphone 0".
  std::size_t index = 0;
  for (const auto& source : s.sources) {
    if (source.is_monitor) continue;
    out.push_back(AudioDevice{source.name,
                              source.description.empty() ? "Microphone " + std::to_string(index) : source.description,
                              !s.default_source.empty() && source.name == s.default_source});
    ++index;
  }
  return out;
}

namespace {

class PulseBackend final : public AudioBackend {
 public:
  Result<std::unique_ptr<SampleSource>> open_loopback(const std::optional<std::string>& device_id) override {
    auto source = PulseLoopbackSource::open(device_id);
    if (!source) return source.error();
    return std::unique_ptr<SampleSource>(std::move(*source));
  }
  Result<std::vector<AudioDevice>> output_devices() override {
    auto s = query_pulse_server();
    if (!s) return s.error();
    return output_devices_of(*s);
  }
  Result<std::vector<AudioDevice>> input_devices() override {
    auto s = query_pulse_server();
    if (!s) return s.error();
    return input_devices_of(*s);
  }
  Result<std::uint32_t> default_output_rate() override {
    auto s = query_pulse_server();
    if (!s) return s.error();
    // The loopback records at the sink's own rate, so this is the rate it would deliver.
    auto sink = choose_sink(*s, std::nullopt);
    if (!sink) return sink.error();
    return sink->rate;
  }
  // The qualified name is needed: unqualified, the lookup would stop at this member, which takes
  // no arguments.
  Status open_sound_settings() override { return speaker::open_sound_settings(sound_settings_programs()); }
};

}  // namespace

std::shared_ptr<AudioBackend> make_pulse_backend() { return std::make_shared<PulseBackend>(); }

}  // namespace halvora::speaker
