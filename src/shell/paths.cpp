/*
 * Works out the application's directories from the environment and the password entry, and creates
 * one on request. resolve_paths() only gathers the raw values; paths_from() holds the rules and
 * reads nothing but its arguments, so it can be run with made-up sources. An empty path stands for
 * "unknown" from there through to ensure_dir().
 */
#include "shell/paths.hpp"

#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace halvora::shell {

namespace {
std::filesystem::path absolute_or_empty(const char* v) {
  if (v && v[0] == '/') return v;
  return {};
}
}  // namespace

Paths paths_from(const std::string& identifier, const PathSources& sources) {
  Paths p;
  p.home = absolute_or_empty(sources.home_env);
  // With HOME "work" and a password entry of "/home/a", the relative value is dropped and home is
  // /home/a; without XDG_DATA_HOME, data then becomes /home/a/.local/share/<identifier>.
  if (p.home.empty()) p.home = absolute_or_empty(sources.passwd_home);
  auto data = absolute_or_empty(sources.xdg_data);
  if (data.empty() && !p.home.empty()) data = p.home / ".local" / "share";
  auto cache = absolute_or_empty(sources.xdg_cache);
  if (cache.empty() && !p.home.empty()) cache = p.home / ".cache";
  if (!data.empty()) p.app_data = data / identifier;
  p.app_config = p.app_data;
  if (!cache.empty()) p.app_cache = cache / identifier;
  return p;
}

Paths resolve_paths(const std::string& identifier) {
  PathSources sources;
  sources.home_env = std::getenv("HOME");
  const passwd* pw = getpwuid(getuid());
  sources.passwd_home = pw ? pw->pw_dir : nullptr;
  sources.xdg_data = std::getenv("XDG_DATA_HOME");
  sources.xdg_cache = std::getenv("XDG_CACHE_HOME");
  return paths_from(identifier, sources);
}

Status ensure_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return make_error("unknown path");
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return ok();
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error("Failed to create directory " + dir.string() + ": " + ec.message());
  // Reached only for a directory missing before; an existing one keeps its mode.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  return ok();
}

}  // namespace halvora::shell
