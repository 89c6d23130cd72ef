#pragma once
// The host configuration read once at start-up: identity, declared windows,
// plugin settings and capability grants.
#include <string>
#include <vector>

#include "shell/bridge/grants.hpp"
#include "shell/json.hpp"
#include "shell/platform/window_system.hpp"
#include "shell/result.hpp"

namespace halvora::shell {

struct HostConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowOptions> windows;
  Json plugins = Json::object();  // per-plugin settings, by plugin name
};

Result<HostConfig> parse_host_config(const Json& document);
Result<WindowOptions> parse_window_options(const Json& window);

// Everything the application is built from.
struct AppContext {
  HostConfig config;
  Grants grants;
  AssetResolver assets;
  std::string icon_png;  // the default window icon
};

}  // namespace halvora::shell
