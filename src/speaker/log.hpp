#pragma once
// The module's loggers, named by the targets the rest of the system filters on.
#include <spdlog/spdlog.h>

namespace halvora::speaker {
// Capture commands, the voice-activity task and the encoder.
spdlog::logger& commands_log();
// The loopback source and its capture thread.
spdlog::logger& source_log();
}  // namespace halvora::speaker
