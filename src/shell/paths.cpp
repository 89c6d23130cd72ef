#include "shell/paths.hpp"

#include <cstdlib>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace halvora::shell {

namespace {
std::filesystem::path env_dir(const char* name) {
  const char* v = std::getenv(name);
  if (v && *v && v[0] == '/') return v;
  return {};
}
std::filesystem::path home_dir() {
  if (auto h = env_dir("HOME"); !h.empty()) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}
}  // namespace

Paths resolve_paths(const std::string& identifier) {
  Paths p;
  p.home = home_dir();
  auto data = env_dir("XDG_DATA_HOME");
  if (data.empty()) data = p.home / ".local" / "share";
  auto cache = env_dir("XDG_CACHE_HOME");
  if (cache.empty()) cache = p.home / ".cache";
  p.app_data = data / identifier;
  p.app_config = p.app_data;
  p.app_cache = cache / identifier;
  return p;
}

Status ensure_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return ok();
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error("Failed to create directory " + dir.string() + ": " + ec.message());
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  return ok();
}

}  // namespace halvora::shell
