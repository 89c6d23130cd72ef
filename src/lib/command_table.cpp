#include "lib/command_table.hpp"

#include <algorithm>

#include "api/api_commands.hpp"
#include "capture/capture_commands.hpp"
#include "lib/window_commands.hpp"
#include "settings_store/settings_commands.hpp"
#include "shell/bridge/args.hpp"
#include "shortcuts/shortcuts.hpp"
#include "speaker/commands/audio_commands.hpp"

namespace halvora::lib {

using shell::Args;
using shell::Invoke;

const std::vector<CommandInfo>& command_table() {
  static const std::vector<CommandInfo> table = {
      {"exit_app", CommandKind::sync},
      {"move_window", CommandKind::sync},
      {"open_overlay", CommandKind::sync},
      {"open_dashboard", CommandKind::sync},
      {"toggle_dashboard", CommandKind::sync},
      {"set_window_height", CommandKind::sync},
      {"set_always_on_top", CommandKind::sync},
      {"set_app_icon_visibility", CommandKind::sync},
      {"get_app_version", CommandKind::sync},
      {"update_shortcuts", CommandKind::sync},
      {"validate_shortcut_key", CommandKind::sync},
      {"get_registered_shortcuts", CommandKind::sync},
      {"check_shortcuts_registered", CommandKind::sync},
      {"secure_storage_get", CommandKind::async},
      {"secure_storage_save", CommandKind::async},
      {"secure_storage_remove", CommandKind::async},
      {"fetch_models", CommandKind::async},
      {"fetch_prompts", CommandKind::async},
      {"create_system_prompt", CommandKind::async},
      {"get_activity", CommandKind::async},
      {"transcribe_audio", CommandKind::async},
      // Registered under its window on arrival, then streamed on the client's threads.
      {"chat_stream_response", CommandKind::sync},
      {"cancel_chat_stream", CommandKind::sync},
      {"close_overlay_window", CommandKind::sync},
      {"get_input_devices", CommandKind::sync},
      {"get_output_devices", CommandKind::sync},
      {"get_audio_sample_rate", CommandKind::sync},
      {"check_system_audio_access", CommandKind::sync},
      {"request_system_audio_access", CommandKind::async},
      {"start_system_audio_capture", CommandKind::async},
      {"stop_system_audio_capture", CommandKind::async},
      {"manual_stop_continuous", CommandKind::async},
      {"get_capture_status", CommandKind::async},
      {"get_vad_config", CommandKind::async},
      {"update_vad_config", CommandKind::async},
      {"start_screen_capture", CommandKind::async},
      {"capture_selected_area", CommandKind::async},
      {"capture_to_base64", CommandKind::async},
  };
  return table;
}

std::optional<CommandKind> command_kind(std::string_view name) {
  const auto& t = command_table();
  auto it = std::find_if(t.begin(), t.end(), [&](const CommandInfo& c) { return c.name == name; });
  if (it == t.end()) return std::nullopt;
  return it->kind;
}

namespace {

void add_window_commands(shell::CommandSet& set) {
  set.add("exit_app", [](Invoke& inv, shell::App& app) {
    inv.responder.resolve(nullptr);
    exit_app(app);
  });
  set.add("move_window", [](Invoke& inv, shell::App& app) {
    Args args(inv);
    auto direction = args.required<std::string>("direction");
    if (!direction) return inv.responder.reject(direction.message());
    auto step = args.required<std::int32_t>("step");
    if (!step) return inv.responder.reject(step.message());
    inv.responder.answer(move_window(app, *direction, *step));
  });
  set.add("open_overlay", [](Invoke& inv, shell::App& app) { inv.responder.answer(open_overlay(app)); });
  set.add("open_dashboard", [](Invoke& inv, shell::App& app) { inv.responder.answer(show_dashboard_window(app)); });
  set.add("toggle_dashboard", [](Invoke& inv, shell::App& app) { inv.responder.answer(toggle_dashboard(app)); });
  set.add("set_window_height", [](Invoke& inv, shell::App& app) {
    auto height = Args(inv).required<std::uint32_t>("height");
    if (!height) return inv.responder.reject(height.message());
    inv.responder.answer(set_window_height(app, inv.window_label, *height));
  });
  set.add("set_always_on_top", [](Invoke& inv, shell::App& app) {
    auto enabled = Args(inv).required<bool>("enabled");
    if (!enabled) return inv.responder.reject(enabled.message());
    inv.responder.answer(set_always_on_top(app, *enabled));
  });
  set.add("set_app_icon_visibility", [](Invoke& inv, shell::App& app) {
    auto visible = Args(inv).required<bool>("visible");
    if (!visible) return inv.responder.reject(visible.message());
    inv.responder.answer(set_app_icon_visibility(app, *visible));
  });
  set.add("get_app_version", [](Invoke& inv, shell::App& app) { inv.responder.resolve(app.config().version); });
}

}  // namespace

shell::CommandSet all_command_bodies() {
  shell::CommandSet set;
  add_window_commands(set);
  shortcuts::register_shortcut_commands(set);
  settings_store::register_settings_commands(set);
  api::register_api_commands(set);
  capture::register_capture_commands(set);
  speaker::register_audio_commands(set);
  return set;
}

std::optional<Invoke> dispatch_command(Invoke invoke, shell::App& app, const shell::CommandSet& bodies) {
  auto kind = command_kind(invoke.name);
  if (!kind) return invoke;
  const shell::CommandBody* body = bodies.find(invoke.name);
  if (!body) {
    invoke.responder.reject("Command " + invoke.name + " is not available in this build");
    return std::nullopt;
  }
  if (*kind == CommandKind::sync) {
    (*body)(invoke, app);
    return std::nullopt;
  }
  auto shared = std::make_shared<Invoke>(std::move(invoke));
  app.runtime().spawn([shared, body = *body, app]() mutable { body(*shared, app); });
  return std::nullopt;
}

}  // namespace halvora::lib
