#pragma once
// The test host set up as the program is: its embedded configuration and grants, its
// command table and managed state. For tests that link halvora_lib.
#include <optional>
#include <vector>

#include "lib/command_table.hpp"
#include "lib/embedded_config.hpp"
#include "lib/run.hpp"
#include "support/test_host.hpp"

namespace halvora::test_support {

inline shell::Monitor one_monitor() {
  shell::Monitor m;
  m.name = "one";
  m.size = {1920, 1080};
  m.primary = true;
  return m;
}

// Monitors default to one primary 1920x1080 monitor at the origin; the declared
// windows are created unless `declared_windows` is false.
inline HostOptions program_options(std::vector<shell::Monitor> monitors = {one_monitor()},
                                   bool declared_windows = true) {
  HostOptions o;
  o.config = *shell::parse_host_config(Json::parse(lib::embedded_host_config()));
  o.grants = *shell::Grants::parse(Json::parse(lib::embedded_capabilities()));
  o.assets = [](const std::string&) { return std::optional<shell::Asset>(shell::Asset{"text/html", "<html></html>"}); };
  o.monitors = std::move(monitors);
  o.commands = std::make_shared<shell::CommandSet>(lib::command_table());
  o.state.push_back([](shell::Builder& b) { lib::manage_state(b); });
  if (declared_windows) o.windows = o.config.windows;
  return o;
}

}  // namespace halvora::test_support
