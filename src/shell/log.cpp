/*
 * Makes loggers on demand that copy the default logger's sinks and level at the moment of
 * creation, so log_to_standard_error() has to run before the first module_log(): a logger made
 * earlier keeps its old sinks.
 */
#include "shell/log.hpp"

#include <cstdio>
#include <mutex>

#include <unistd.h>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace halvora::shell {
namespace {
// spdlog's registry refuses a second logger of one name; this lock makes look-up and
// registration one step.
std::mutex registry_mutex;
}  // namespace

spdlog::logger& module_log(const std::string& name) {
  std::lock_guard lock(registry_mutex);
  if (auto existing = spdlog::get(name)) return *existing;
  const auto& base = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>(name, base->sinks().begin(), base->sinks().end());
  logger->set_level(base->level());
  spdlog::register_logger(logger);
  return *logger;
}

void log_to_standard_error() {
  std::lock_guard lock(registry_mutex);
  auto logger = spdlog::stderr_color_mt("halvora");
  logger->set_level(spdlog::default_logger()->level());
  spdlog::set_default_logger(std::move(logger));
}

void flush_logs() {
  std::fflush(stdout);
  std::fflush(stderr);
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
}

void end_process(int code) {
  flush_logs();
  // _exit runs no atexit handlers or static destructors, so the loggers outlast threads still
  // writing; it writes out no stdio buffers either, hence the flush first.
  _exit(code);
}

}  // namespace halvora::shell
