/*
 * Turns the page's shortcut configuration into global key registrations and keeps the record that
 * on_global_shortcut looks presses up in. An update parses every enabled binding before it touches
 * anything, stops held window moves, releases the old grabs, registers the new ones and then
 * publishes the result. One unparseable key therefore leaves the old set in force, while a key
 * refused at registration costs only itself. The shared state lists live actions in by_action and
 * grabs still to be released in held, both under one mutex. The registry hook must be set by
 * add_global_shortcut_plugin before an update can succeed.
 */
#include "shell/bridge/args.hpp"
#include "shell/bridge/decode.hpp"
#include "shortcuts/shortcut_logic.hpp"
#include "shortcuts/shortcuts.hpp"

namespace halvora::shortcuts {

namespace {

// Each name serves twice: as the last key of the shortcut text and as the suffix of the action.
// on_global_shortcut strips the prefix and hands the suffix on to move_main_window, which accepts
// just these four.
constexpr const char* directions[] = {"up", "down", "left", "right"};

struct Entry {
  std::string action;
  std::string text;
  gs::Shortcut shortcut;
};

struct Failure {
  std::string action;
  std::string text;
  std::string error;
};

std::string trim(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// Step 2 of an update: everything to register, or the first unparseable key.
Result<std::vector<Entry>> parse_entries(const ShortcutsConfig& config) {
  std::vector<Entry> entries;
  for (const auto& [action, binding] : config.bindings) {
    // Skipped before parsing, so a malformed key in a disabled binding cannot fail the update.
    if (!binding.enabled || binding.key.empty()) continue;
    if (action == "move_window") {
      const std::string prefix = trim(binding.key);
      if (prefix.empty()) continue;
      // One binding becomes four entries: the key "ctrl+shift" gives "ctrl+shift+up" under
      // move_window_up, and likewise for the other directions.
      for (const char* direction : directions) {
        std::string text = prefix + "+" + direction;
        auto parsed = gs::parse_shortcut(text);
        if (!parsed) {
          std::string message = "Invalid shortcut '" + text + "' for move_window: " + parsed.message();
          shortcuts_log().error("{}", message);
          return make_error(std::move(message));
        }
        entries.push_back({std::string("move_window_") + direction, std::move(text), std::move(*parsed)});
      }
      continue;
    }
    auto parsed = gs::parse_shortcut(binding.key);
    if (!parsed) {
      std::string message = "Invalid shortcut '" + binding.key + "' for action '" + action + "': " + parsed.message();
      shortcuts_log().error("{}", message);
      return make_error(std::move(message));
    }
    entries.push_back({action, binding.key, std::move(*parsed)});
  }
  return entries;
}

}  // namespace

Result<ShortcutBinding> decode_json(const Json& value, std::type_identity<ShortcutBinding>) {
  shell::RecordReader r(value, "ShortcutBinding", 3);
  if (!r) return r.error();
  ShortcutBinding b;
  auto action = r.field<std::string>("action");
  if (!action) return action.error();
  auto key = r.field<std::string>("key");
  if (!key) return key.error();
  auto enabled = r.field<bool>("enabled");
  if (!enabled) return enabled.error();
  b.action = std::move(*action);
  b.key = std::move(*key);
  b.enabled = *enabled;
  return b;
}

Result<ShortcutsConfig> decode_json(const Json& value, std::type_identity<ShortcutsConfig>) {
  // An array passes only with exactly one element, standing for the single field; an empty one is
  // refused here with length 0 in the message.
  if (value.is_array() && value.size() != 1)
    return make_error("invalid length " + std::to_string(value.size()) +
                      ", expected struct ShortcutsConfig with 1 element");
  shell::RecordReader r(value, "ShortcutsConfig", 1);
  if (!r) return r.error();
  auto bindings = r.field<Json>("bindings");
  if (!bindings) return bindings.error();
  if (!bindings->is_object()) return shell::invalid_type(*bindings, "a map");
  ShortcutsConfig config;
  // Room for a bounded number up front; larger maps still read completely.
  config.bindings.reserve(std::min<std::size_t>(bindings->size(), 13107));
  for (const auto& [name, item] : bindings->items()) {
    auto binding = shell::decode_as<ShortcutBinding>(item);
    if (!binding) return binding.error();
    // The map's name is kept beside the record, and parse_entries takes the action from that name,
    // not from the record's own action field.
    config.bindings.emplace_back(name, std::move(*binding));
  }
  return config;
}

// Leaves by_action alone; update_shortcuts replaces it once the new registrations are known.
void unregister_all_shortcuts(shell::App& app, gs::Registry& registry) {
  auto& state = app.state<RegisteredShortcuts>();
  std::lock_guard lock(state.mutex);
  // Everything still held, not only what by_action lists, so no grab outlives an update.
  std::vector<std::pair<std::string, std::string>> kept;
  for (auto& [action, text] : state.held) {
    auto parsed = gs::parse_shortcut(text);
    if (!parsed) continue;
    if (auto s = registry.unregister_shortcut(*parsed); s) {
      shortcuts_log().info("Unregistered shortcut: {} -> {}", action, text);
    } else {
      shortcuts_log().error("Failed to unregister shortcut {}: {}", text, s.message());
      // A grab that could not be released stays in held, so the next update tries it again.
      kept.emplace_back(std::move(action), std::move(text));
    }
  }
  state.held = std::move(kept);
}

Status update_shortcuts(shell::App& app, const ShortcutsConfig& config) {
  shortcuts_log().info("Updating shortcuts with {} bindings", config.bindings.size());
  auto entries = parse_entries(config);
  if (!entries) return entries.error();

  auto& state = app.state<RegisteredShortcuts>();
  auto registry = state.hooks.registry;
  if (!registry) return make_error("Global shortcuts are not available");

  // Must come before by_action changes: the release of a key no longer listed there finds no
  // action, so nothing would set its stop flag and the window would go on moving.
  stop_all_window_moves(app);
  // The old grabs go first, so that a key moved from one action to another is free again when it
  // is registered below.
  unregister_all_shortcuts(app, *registry);

  // Results gather in locals because the state's mutex is not held while registering; until the
  // swap below, lookups still see the previous by_action.
  std::map<std::string, std::string> registered;
  std::vector<std::pair<std::string, std::string>> newly_held;
  std::vector<Failure> failures;
  for (const auto& e : *entries) {
    // Refused as a failed registration: one such key (kept from an older version) leaves the rest working.
    Status s = gs::check_global_use(e.shortcut);
    if (s) s = registry->register_shortcut(e.shortcut);
    if (s) {
      shortcuts_log().info("Registered shortcut: {} -> {}", e.action, e.text);
      registered[e.action] = e.text;
      newly_held.emplace_back(e.action, e.text);
    } else {
      shortcuts_log().error("Failed to register {} shortcut: {}", e.action, s.message());
      failures.push_back({e.action, e.text, s.message()});
    }
  }
  {
    std::lock_guard lock(state.mutex);
    state.by_action = std::move(registered);
    // Appended, not assigned, since held may still carry grabs that failed to go: one left over
    // and three new make four held, with three in by_action.
    state.held.insert(state.held.end(), newly_held.begin(), newly_held.end());
  }
  // With one failure among five entries the other four stay active, yet the caller still gets an
  // error naming the failed one.
  if (failures.empty()) return ok();

  Json payload = Json::array();
  std::string listed;
  for (const auto& f : failures) {
    payload.push_back(Json::array({f.action, f.text, f.error}));
    if (!listed.empty()) listed += "; ";
    listed += f.action + " (" + f.text + ") - " + f.error;
  }
  if (app.window("main")) app.emit_via("main", "shortcut-registration-error", std::move(payload));
  return make_error("Some shortcuts could not be registered: " + listed);
}

bool validate_shortcut_key(const std::string& key) {
  auto parsed = gs::parse_shortcut(key);
  if (!parsed) {
    shortcuts_log().error("Invalid shortcut '{}': {}", key, parsed.message());
    return false;
  }
  // What update_shortcuts would refuse is no valid key either.
  if (auto usable = gs::check_global_use(*parsed); !usable) {
    shortcuts_log().error("Invalid shortcut '{}': {}", key, usable.message());
    return false;
  }
  return true;
}

std::map<std::string, std::string> get_registered_shortcuts(shell::App& app) {
  auto& state = app.state<RegisteredShortcuts>();
  std::lock_guard lock(state.mutex);
  return state.by_action;
}

// Judges by by_action alone, so a leftover grab in held does not count as registered.
bool check_shortcuts_registered(shell::App& app) {
  auto& state = app.state<RegisteredShortcuts>();
  std::lock_guard lock(state.mutex);
  return !state.by_action.empty();
}

void init_shortcuts_state(shell::App& app) {
  auto& state = app.state<RegisteredShortcuts>();
  std::lock_guard lock(state.mutex);
  shortcuts_log().info("Global shortcuts state initialized, waiting for frontend config");
}

// toggle_dashboard_action calls this hook when no dashboard window exists; an empty function is
// reported there as an error.
void set_dashboard_opener(shell::App& app, std::function<Status(shell::App&)> show_dashboard) {
  app.state<RegisteredShortcuts>().hooks.show_dashboard = std::move(show_dashboard);
}

Status add_global_shortcut_plugin(shell::App& app) {
  auto made = gs::make_global_shortcut_plugin(&on_global_shortcut);
  if (auto s = app.add_plugin(std::move(made.plugin)); !s) return s;
  // Stored only after the plugin was added; on failure the hook stays as it was, and without a
  // registry update_shortcuts answers with an error.
  app.state<RegisteredShortcuts>().hooks.registry = std::move(made.registry);
  return ok();
}

void register_shortcut_commands(shell::CommandSet& commands) {
  commands.add("update_shortcuts", shell::CommandKind::sync, [](shell::Invoke& invoke, shell::App& app) {
    auto config = shell::Args(invoke).required<ShortcutsConfig>("config");
    if (!config) return invoke.responder.reject(config.message());
    invoke.responder.answer(update_shortcuts(app, *config));
  });
  commands.add("validate_shortcut_key", shell::CommandKind::sync, [](shell::Invoke& invoke, shell::App&) {
    auto key = shell::Args(invoke).required<std::string>("key");
    if (!key) return invoke.responder.reject(key.message());
    // An invalid key is an ordinary answer of false; only an argument that cannot be read rejects
    // the call.
    invoke.responder.resolve(validate_shortcut_key(*key));
  });
  commands.add("get_registered_shortcuts", shell::CommandKind::sync, [](shell::Invoke& invoke, shell::App& app) {
    Json out = Json::object();
    for (const auto& [action, text] : get_registered_shortcuts(app)) out[action] = text;
    invoke.responder.resolve(std::move(out));
  });
  commands.add("check_shortcuts_registered", shell::CommandKind::sync, [](shell::Invoke& invoke, shell::App& app) {
    invoke.responder.resolve(check_shortcuts_registered(app));
  });
}

}  // namespace halvora::shortcuts
