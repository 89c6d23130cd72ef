#pragma once
// Managed state of the system-audio capture and the records that cross the bridge.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/bridge/decode.hpp"
#include "shell/runtime/runtime.hpp"

namespace halvora::speaker {

struct VadConfig {
  bool enabled = true;
  std::size_t hop_size = 1024;
  float sensitivity_rms = 0.012f;
  float peak_threshold = 0.035f;
  std::size_t silence_chunks = 45;
  std::size_t min_speech_chunks = 7;
  std::size_t pre_speech_chunks = 12;
  float noise_gate_threshold = 0.003f;
  std::uint64_t max_recording_duration_secs = 180;
};
Result<VadConfig> decode_json(const Json& value, std::type_identity<VadConfig>);
Json to_json(const VadConfig& config);

struct AudioDevice {
  std::string id;
  std::string name;
  bool is_default = false;
};
Json to_json(const AudioDevice& device);

// Three separately shared cells, each behind its own lock.
struct AudioState {
  struct TaskSlot {
    std::mutex mutex;
    std::optional<shell::TaskHandle> task;
  };
  struct ConfigCell {
    std::mutex mutex;
    VadConfig config;
  };
  struct CapturingFlag {
    std::mutex mutex;
    bool capturing = false;
  };
  std::shared_ptr<TaskSlot> task = std::make_shared<TaskSlot>();
  std::shared_ptr<ConfigCell> config = std::make_shared<ConfigCell>();
  std::shared_ptr<CapturingFlag> capturing = std::make_shared<CapturingFlag>();

  explicit AudioState(VadConfig initial = {}) { config->config = initial; }
};

}  // namespace halvora::speaker
