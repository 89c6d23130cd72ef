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

// Where the directories come from; null or relative values count as unset.
struct PathSources {
  const char* home_env = nullptr;     // $HOME
  const char* passwd_home = nullptr;  // the user's password entry
  const char* xdg_data = nullptr;
  const char* xdg_cache = nullptr;
};

// The directories for `identifier`; creates nothing. A directory that nothing
// names stays empty (no guessed fallback): users of it fail with "unknown path".
Paths paths_from(const std::string& identifier, const PathSources& sources);
// The same, from the environment and the password database.
Paths resolve_paths(const std::string& identifier);
// Creates the directory (mode 0700) when it is missing; "unknown path" when empty.
Status ensure_dir(const std::filesystem::path& dir);

}  // namespace halvora::shell
