#pragma once
// One named logger per module. Every module logger writes to the default logger's
// sinks and starts at its level, so the one default logger decides where lines go and
// how much is written. Safe on any thread; the reference stays valid for the life of
// the process: loggers are never dropped, since threads may log until the process ends.
#include <string>

#include <spdlog/spdlog.h>

namespace halvora::shell {

spdlog::logger& module_log(const std::string& name);

// Points the default logger (and so every module logger made after it) at standard
// error, where the process's diagnostic lines go. Called once at start-up.
void log_to_standard_error();

// Writes out standard output, standard error and every logger. Nothing is shut down:
// the loggers stay registered, so a thread that logs afterwards, or makes its module's
// logger, finds them whole.
void flush_logs();

// Ends the process at once with `code` after flush_logs(), whatever threads still run
// (a long request on a worker, a capture thread) and may still log until it is gone.
[[noreturn]] void end_process(int code);

}  // namespace halvora::shell
