#pragma once
// The updater plugin with its install target and restart behaviour spelled out
// (make_updater_plugin() replaces the running program and restarts into it).
#include <filesystem>
#include <memory>
#include <optional>

#include "shell/plugin.hpp"

namespace halvora::shell::plugins {

struct UpdaterPluginOptions {
  std::optional<std::filesystem::path> install_path;  // default: the running program
  bool restart_after_install = true;
};

std::unique_ptr<Plugin> make_updater_plugin(UpdaterPluginOptions options);

}  // namespace halvora::shell::plugins
