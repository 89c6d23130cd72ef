/*
 * Loads the capability document into memory and answers whether a window may call a plugin
 * command. `parse_plugin_command` splits a called name into the plugin and command that `allows`
 * compares exactly; only window labels may match by pattern. Whatever no capability lists is
 * refused.
 */
#include "shell/bridge/grants.hpp"

#include <algorithm>

namespace halvora::shell {

namespace {
bool label_matches(std::string_view pattern, std::string_view label) {
  // "bar*" matches "bar" and "bar-2"; "*" alone leaves an empty prefix and matches every label.
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.remove_suffix(1);
    return label.substr(0, pattern.size()) == pattern;
  }
  return pattern == label;
}
}  // namespace

Result<Grants> Grants::parse(const Json& document) {
  Grants grants;
  // The order matters: `[]` on a const object needs the key to exist, so `contains` comes first.
  if (!document.is_object() || !document.contains("capabilities") || !document["capabilities"].is_array())
    return make_error("capabilities: expected an object with a \"capabilities\" array");
  // `at` and `get` throw on a missing key or a wrong type. One bad entry fails the whole parse, so
  // no partly filled grants are returned.
  try {
    for (const auto& c : document["capabilities"]) {
      Capability cap;
      cap.identifier = c.at("identifier").get<std::string>();
      cap.windows = c.at("windows").get<std::vector<std::string>>();
      for (const auto& [plugin, grant] : c.at("plugins").items()) {
        Capability::PluginGrant g;
        g.plugin = plugin;
        g.commands = grant.at("commands").get<std::vector<std::string>>();
        g.scope = grant.contains("scope") ? grant["scope"] : Json();
        cap.plugins.push_back(std::move(g));
      }
      grants.capabilities_.push_back(std::move(cap));
    }
  } catch (const std::exception& e) {
    return make_error(std::string("capabilities: ") + e.what());
  }
  return grants;
}

std::optional<Json> Grants::allows(std::string_view window_label, std::string_view plugin,
                                   std::string_view command) const {
  for (const auto& cap : capabilities_) {
    bool window_ok = std::any_of(cap.windows.begin(), cap.windows.end(),
                                 [&](const std::string& p) { return label_matches(p, window_label); });
    if (!window_ok) continue;
    for (const auto& g : cap.plugins) {
      if (g.plugin != plugin) continue;
      // The first match in document order decides; scopes of later grants for the same command are
      // not merged in.
      if (std::find(g.commands.begin(), g.commands.end(), command) != g.commands.end()) return g.scope;
    }
  }
  return std::nullopt;
}

std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  name.remove_prefix(prefix.size());
  auto bar = name.find('|');
  // Both parts must be non-empty: "plugin:store|" gives nothing. Only the first bar splits, so
  // "plugin:a|b|c" yields "a" and "b|c".
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return PluginCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

std::string not_allowed_message(std::string_view command, std::string_view window_label) {
  return "Command " + std::string(command) + " not allowed for window " + std::string(window_label);
}

}  // namespace halvora::shell
