#pragma once
// The module's loggers. Their names are the targets that log filters select them by.
#include "shell/log.hpp"

namespace halvora::speaker {
// Capture commands, the voice-activity task and the encoder.
inline spdlog::logger& commands_log() { return shell::module_log("Halvora_lib::speaker::commands"); }
// The loopback source and its capture thread, under the target the log filters know for it.
inline spdlog::logger& source_log() { return shell::module_log("Halvora_lib::speaker::windows"); }
}  // namespace halvora::speaker
