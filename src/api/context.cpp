#include "api/context.hpp"

#include <mutex>

#include <spdlog/spdlog.h>

#include "api/machine_id.hpp"
#include "api/settings_wiring.hpp"
#include "api/threads.hpp"
#include "shell/app.hpp"

namespace halvora::api {

std::shared_ptr<spdlog::logger> api_logger() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  constexpr const char* name = "Halvora_lib::api";
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, spdlog::default_logger()->sinks().begin(),
                                                 spdlog::default_logger()->sinks().end());
  logger->set_level(spdlog::default_logger()->level());
  spdlog::register_logger(logger);
  return logger;
}

ApiContext make_api_context(const shell::App& app) {
  ApiContext ctx;
  ctx.machine_id = [] { return machine_identifier(); };
  ctx.app_version = app.config().version;
  ctx.selected_model_text = [data = app.paths().app_data] { return read_stored_selected_model(data); };
  ctx.emit = [app](std::string name, Json payload) { app.emit(std::move(name), std::move(payload)); };
  ctx.spawn_background = [](std::function<void()> fn) { run_on_lane(Lane::background, std::move(fn)); };
  return ctx;
}

Result<std::optional<Model>> selected_hosted_model(const ApiContext& ctx) {
  if (!ctx.selected_model_text) return std::optional<Model>{};
  auto stored = ctx.selected_model_text();
  if (!stored) return stored.error();
  return parse_selected_model(*stored);
}

}  // namespace halvora::api
