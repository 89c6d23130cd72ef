#pragma once
// What the commands need of the sound system; the commands are tested with a fake.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "speaker/commands/audio_state.hpp"
#include "speaker/pulse/sample_source.hpp"

namespace halvora::speaker {

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // The loopback of an output device (the default one when `device_id` is empty);
  // the error text names the failed step.
  virtual Result<std::unique_ptr<SampleSource>> open_loopback(const std::optional<std::string>& device_id) = 0;
  // Error texts are the cause alone.
  virtual Result<std::vector<AudioDevice>> output_devices() = 0;
  virtual Result<std::vector<AudioDevice>> input_devices() = 0;
  virtual Result<std::uint32_t> default_output_rate() = 0;
  virtual Status open_sound_settings() = 0;
};

std::shared_ptr<AudioBackend> make_pulse_backend();

struct PulseSnapshot;
// Device lists as the pages see them: outputs are sinks; inputs are sources without
// the monitors of sinks.
std::vector<AudioDevice> output_devices_of(const PulseSnapshot& snapshot);
std::vector<AudioDevice> input_devices_of(const PulseSnapshot& snapshot);

}  // namespace halvora::speaker
