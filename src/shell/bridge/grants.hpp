#pragma once
// Capability grants: which plugin commands the pages of which windows may call,
// with the scope that goes with each grant.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::shell {

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // labels; a trailing '*' matches any suffix
  struct PluginGrant {
    std::string plugin;
    std::vector<std::string> commands;
    Json scope;  // null when the grant has none
  };
  std::vector<PluginGrant> plugins;
};

class Grants {
 public:
  static Result<Grants> parse(const Json& document);

  // The scope of the grant covering this call (null Json when it has none), or
  // nothing when no capability of the window grants the command.
  std::optional<Json> allows(std::string_view window_label, std::string_view plugin, std::string_view command) const;

 private:
  std::vector<Capability> capabilities_;
};

// "plugin:NAME|cmd" split into its two parts.
struct PluginCommand {
  std::string plugin;
  std::string command;
};
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

// The refusal of a call the window's grants do not cover ("plugin:NAME|cmd" as called).
std::string not_allowed_message(std::string_view command, std::string_view window_label);

}  // namespace halvora::shell
