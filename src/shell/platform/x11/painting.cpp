/*
 * Decides from the environment and the device nodes whether WebKit paints on the CPU, and passes
 * the decision on as an environment variable.
 */
#include "shell/platform/x11/painting.hpp"

#include <cstdlib>
#include <system_error>

namespace halvora::shell::x11 {

namespace {

constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

bool has_render_node(const std::filesystem::path& dri) {
  // Errors land in ec instead of being thrown, so a missing directory simply counts as having no
  // render node.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

bool prefer_cpu_painting(const EnvLookup& env, const std::filesystem::path& dri) {
  // Any value counts as a choice, even "0".
  if (env(kCpuPainting)) return false;
  if (env("LIBGL_ALWAYS_SOFTWARE").value_or("") == "1") return true;
  return !has_render_node(dri);
}

void choose_painting_mode() {
  const EnvLookup env = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  if (prefer_cpu_painting(env)) setenv(kCpuPainting, "1", 0);
}

}  // namespace halvora::shell::x11
