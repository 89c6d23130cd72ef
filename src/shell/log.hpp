#pragma once
// One named logger per module. Every module logger writes to the default logger's
// sinks and starts at its level, so the one default logger decides where lines go and
// how much is written. Safe on any thread; the reference stays valid until
// spdlog::shutdown() at process end.
#include <string>

#include <spdlog/spdlog.h>

namespace halvora::shell {

spdlog::logger& module_log(const std::string& name);

// Points the default logger (and so every module logger made after it) at standard
// error, where the process's diagnostic lines go. Called once at start-up.
void log_to_standard_error();

}  // namespace halvora::shell
