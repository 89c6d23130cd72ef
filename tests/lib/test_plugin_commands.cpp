// The grants (config/capabilities.json, as embedded) and the wire-format page
// (docs/bridge.md) against the commands the plugins declare: neither may name a
// command that nobody serves, nor leave out one that is served.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "lib/embedded_config.hpp"
#include "lib/run.hpp"
#include "shell/plugins/global_shortcut/global_shortcut.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/program_options.hpp"
#include "support/test_host.hpp"

namespace {

using halvora::Json;
using halvora::test_support::program_options;
using halvora::test_support::read_file;
using halvora::test_support::TestHost;

using Commands = std::map<std::string, std::set<std::string>>;  // by plugin

void add_declared(Commands& out, const halvora::shell::Plugin& plugin) {
  auto& names = out[plugin.name()];
  for (const auto& command : plugin.commands().commands()) names.insert(command.name);
}

// Every plugin the program runs with, the two that its set-up adds and the shell's own
// event commands.
Commands declared_commands() {
  Commands out;
  for (const auto& plugin : halvora::lib::program_plugins()) add_declared(out, *plugin);
  add_declared(out, *halvora::shell::plugins::make_autostart_plugin());
  add_declared(out, *halvora::shell::plugins::global_shortcut::make_global_shortcut_plugin({}).plugin);
  TestHost host{program_options({}, false)};
  const auto* event = host.app.plugin_commands("event");
  if (event)
    for (const auto& command : event->commands()) out["event"].insert(command.name);
  std::erase_if(out, [](const auto& entry) { return entry.second.empty(); });
  return out;
}

Commands granted_commands() {
  Commands out;
  const Json caps = Json::parse(halvora::lib::embedded_capabilities());
  for (const auto& capability : caps.at("capabilities"))
    for (const auto& [plugin, grant] : capability.at("plugins").items())
      for (const auto& command : grant.at("commands")) out[plugin].insert(command.get<std::string>());
  return out;
}

// What the page names, read from its back-quoted names: `plugin:NAME` is a whole
// plugin, `plugin:NAME|cmd` one command, and a bare `cmd` after it another of NAME's.
struct Named {
  Commands commands;
  std::set<std::string> whole_plugins;

  void read(const std::string& text) {
    static const std::regex quoted("`([^`]*)`");
    static const std::regex plugin("plugin:([a-z-]+)");
    static const std::regex command("plugin:([a-z-]+)\\|([a-z_]+)");
    static const std::regex bare("[a-z_]+");
    std::string current;
    for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) {
      const std::string name = std::regex_replace((*it)[1].str(), std::regex("\\\\\\|"), "|");
      std::smatch m;
      if (std::regex_match(name, m, command)) {
        current = m[1];
        commands[current].insert(m[2]);
      } else if (std::regex_match(name, m, plugin)) {
        whole_plugins.insert(m[1]);
        current.clear();
      } else if (!current.empty() && std::regex_match(name, bare)) {
        commands[current].insert(name);
      }
    }
  }
  bool names(const std::string& plugin, const std::string& command) const {
    auto it = commands.find(plugin);
    return whole_plugins.count(plugin) || (it != commands.end() && it->second.count(command));
  }
};

struct BridgePage {
  Named table;        // the first cells of the wire-format table
  Named unavailable;  // the paragraph on granted commands that no page uses
};

BridgePage read_bridge_page() {
  const std::string text = read_file(std::string(HALVORA_SOURCE_DIR) + "/docs/bridge.md");
  BridgePage page;
  std::size_t at = 0;
  bool in_paragraph = false;
  std::string paragraph;
  while (at < text.size()) {
    std::size_t stop = text.find('\n', at);
    if (stop == std::string::npos) stop = text.size();
    const std::string line = text.substr(at, stop - at);
    at = stop + 1;
    if (line.rfind("| `plugin:", 0) == 0) {
      // The first cell ends at the first bar that is not written `\|`.
      std::size_t end = 1;
      while (end < line.size() && !(line[end] == '|' && line[end - 1] != '\\')) ++end;
      page.table.read(line.substr(1, end - 1));
    }
    if (line.rfind("Granted commands that no page uses", 0) == 0) in_paragraph = true;
    if (in_paragraph && line.empty()) in_paragraph = false;
    if (in_paragraph) paragraph += line + "\n";
  }
  page.unavailable.read(paragraph);
  return page;
}

TEST(PluginCommands, EveryGrantedCommandIsDeclaredOrDocumentedAsNotAvailable) {
  const Commands declared = declared_commands();
  const BridgePage page = read_bridge_page();
  ASSERT_FALSE(page.unavailable.whole_plugins.empty()) << "the paragraph on commands no page uses was not found";
  for (const auto& [plugin, commands] : granted_commands()) {
    for (const auto& command : commands) {
      const bool served = declared.count(plugin) && declared.at(plugin).count(command);
      const bool unavailable = page.unavailable.names(plugin, command);
      EXPECT_TRUE(served || unavailable) << "plugin:" << plugin << "|" << command
                                         << " is granted, declared by no plugin and not documented as not available";
      EXPECT_FALSE(served && unavailable)
          << "plugin:" << plugin << "|" << command << " is declared, yet documented as not available";
    }
  }
  // What the page calls not available is granted: without a grant the call would be
  // refused as not allowed instead.
  const Commands granted = granted_commands();
  for (const auto& plugin : page.unavailable.whole_plugins) EXPECT_TRUE(granted.count(plugin)) << plugin;
  for (const auto& [plugin, commands] : page.unavailable.commands)
    for (const auto& command : commands)
      EXPECT_TRUE(granted.count(plugin) && granted.at(plugin).count(command)) << "plugin:" << plugin << "|" << command;
}

TEST(PluginCommands, EveryDeclaredCommandIsGrantedAndInTheWireFormatTable) {
  const Commands declared = declared_commands();
  const Commands granted = granted_commands();
  const BridgePage page = read_bridge_page();
  for (const auto& [plugin, commands] : declared) {
    for (const auto& command : commands) {
      EXPECT_TRUE(granted.count(plugin) && granted.at(plugin).count(command))
          << "plugin:" << plugin << "|" << command << " is declared but granted to no window";
      EXPECT_TRUE(page.table.names(plugin, command))
          << "plugin:" << plugin << "|" << command << " is missing from docs/bridge.md";
    }
  }
  for (const auto& [plugin, commands] : page.table.commands)
    for (const auto& command : commands)
      EXPECT_TRUE(declared.count(plugin) && declared.at(plugin).count(command))
          << "docs/bridge.md documents plugin:" << plugin << "|" << command << ", which no plugin declares";
}

}  // namespace
