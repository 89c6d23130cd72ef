#include "shell/platform/x11/painting.hpp"

#include <cstdlib>
#include <system_error>

namespace halvora::shell::x11 {

namespace {

constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kNoDmabufRenderer = "WEBKIT_DISABLE_DMABUF_RENDERER";

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool software_gl(const EnvLookup& env, const std::filesystem::path& dri) {
  return env("LIBGL_ALWAYS_SOFTWARE").value_or("") == "1" || !has_render_node(dri);
}

}  // namespace

bool prefer_cpu_painting(const EnvLookup& env, const std::filesystem::path& dri) {
  return !env(kCpuPainting) && software_gl(env, dri);
}

std::vector<std::pair<std::string, std::string>> painting_environment(const EnvLookup& env,
                                                                      const std::filesystem::path& dri) {
  std::vector<std::pair<std::string, std::string>> out;
  if (prefer_cpu_painting(env, dri)) out.emplace_back(kCpuPainting, "1");
  if (!env(kNoDmabufRenderer) && software_gl(env, dri)) out.emplace_back(kNoDmabufRenderer, "1");
  return out;
}

void choose_painting_mode() {
  const EnvLookup env = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  for (const auto& [name, value] : painting_environment(env)) setenv(name.c_str(), value.c_str(), 0);
}

}  // namespace halvora::shell::x11
