#pragma once
#include <memory>

#include "shell/bridge/commands.hpp"

namespace halvora::speaker {
class AudioBackend;
// get_input_devices, get_output_devices, get_audio_sample_rate, check_system_audio_access,
// request_system_audio_access, start_system_audio_capture, stop_system_audio_capture,
// manual_stop_continuous, get_capture_status, get_vad_config, update_vad_config.
void register_audio_commands(shell::CommandSet& commands);
// The same bodies over another sound system (tests).
void register_audio_commands(shell::CommandSet& commands, std::shared_ptr<AudioBackend> backend);
}  // namespace halvora::speaker
