#pragma once
// Managed state of the system-audio capture and the records that cross the bridge.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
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
  bool operator==(const VadConfig&) const = default;
};
Result<VadConfig> decode_json(const Json& value, std::type_identity<VadConfig>);
Json to_json(const VadConfig& config);
// The bounds a stored or started configuration must meet; the first failing check answers.
Status validate_vad_config(const VadConfig& config);

// The shortest decimal text that reads back as the same single-precision value.
std::string shortest_float_text(float value);

struct AudioDevice {
  std::string id;
  std::string name;
  bool is_default = false;
  bool operator==(const AudioDevice&) const = default;
};
Json to_json(const AudioDevice& device);

// Back-end listeners of "manual-stop-continuous": each running continuous recording
// registers its stop flag here while it records.
class ManualStopListeners {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;
  std::uint64_t add(Flag flag);
  void remove(std::uint64_t id);
  void notify_all();

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Flag> flags_;
};

// Separately shared cells, each behind its own lock.
struct AudioState {
  struct TaskSlot {
    std::mutex mutex;
    // A start between its first check and storing the handle holds the slot reserved.
    bool starting = false;
    // A stop came while a start held the slot reserved: that start must leave nothing running.
    bool stop_requested = false;
    std::optional<shell::TaskHandle> task;
    std::uint64_t task_generation = 0;  // generation of the stored task
    std::uint64_t next_generation = 1;
    std::uint64_t ended_generation = 0;  // a task that ended before its handle was stored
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
  std::shared_ptr<ManualStopListeners> manual_stop = std::make_shared<ManualStopListeners>();

  explicit AudioState(VadConfig initial = {}) { config->config = initial; }
};

}  // namespace halvora::speaker
