/*
 * Finds each logger by name in spdlog's registry or creates it there, writing to stderr, and hands
 * out references.
 */
#include "speaker/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace halvora::speaker {
namespace {
std::shared_ptr<spdlog::logger> named(const std::string& name) {
  if (auto existing = spdlog::get(name)) return existing;
  try {
    return spdlog::stderr_color_mt(name);
  } catch (const spdlog::spdlog_ex&) {
    return spdlog::get(name);  // registered by another thread meanwhile
  }
}
}  // namespace

spdlog::logger& commands_log() {
  // Initialised once even when first calls coincide; the shared pointer kept here holds the logger
  // alive for the returned reference.
  static const auto logger = named("Halvora_lib::speaker::commands");
  return *logger;
}

spdlog::logger& source_log() {
  static const auto logger = named("Halvora_lib::speaker::windows");
  return *logger;
}
}  // namespace halvora::speaker
