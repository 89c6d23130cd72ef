/*
 * Fills an ApiContext with functions over the running application, and turns the stored model
 * setting into the provider and model that requests use.
 */
#include "api/context.hpp"

#include "api/machine_id.hpp"
#include "api/threads.hpp"
#include "settings_store/settings_file.hpp"
#include "shell/app.hpp"

namespace halvora::api {

ApiContext make_api_context(const shell::App& app) {
  ApiContext ctx;
  ctx.machine_id = [] { return machine_identifier(); };
  ctx.app_version = app.config().version;
  // Through the settings store, which holds the settings file's lock.
  ctx.selected_model_text = [data = app.paths().app_data] { return settings_store::read_selected_model(data); };
  // Holds its own copy of `app`, so it does not depend on the reference passed in. The chat
  // command replaces this function with one that sends to a single window.
  ctx.emit = [app](std::string name, Json payload) { app.emit(std::move(name), std::move(payload)); };
  ctx.spawn_background = [app](std::function<void()> fn) { run_on_lane(app, Lane::background, std::move(fn)); };
  return ctx;
}

Result<std::optional<Model>> selected_hosted_model(const ApiContext& ctx) {
  // A context without this function counts as having no model chosen, not as a failure.
  if (!ctx.selected_model_text) return std::optional<Model>{};
  auto stored = ctx.selected_model_text();
  if (!stored) return stored.error();
  return parse_selected_model(*stored);
}

Result<HostedModelChoice> hosted_model_choice(const ApiContext& ctx) {
  auto selected = selected_hosted_model(ctx);
  if (!selected) return selected.error();
  // The outer result carries a failure to read the setting; an empty inner optional is a valid
  // state and leaves both provider and model unset.
  if (!*selected) return HostedModelChoice{};
  return HostedModelChoice{(*selected)->provider, (*selected)->model};
}

}  // namespace halvora::api
