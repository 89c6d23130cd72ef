#pragma once
// The application's directories (XDG): data and configuration share one folder.
#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace halvora::shell {

struct Paths {
  std::filesystem::path app_data;    // $XDG_DATA_HOME/<identifier>
  std::filesystem::path app_config;  // the same folder
  std::filesystem::path app_cache;   // $XDG_CACHE_HOME/<identifier>
  std::filesystem::path home;
};

// Resolves the directories for `identifier` from the environment; creates nothing.
Paths resolve_paths(const std::string& identifier);
// Creates the application data directory (mode 0700) when it is missing.
Status ensure_dir(const std::filesystem::path& dir);

}  // namespace halvora::shell
