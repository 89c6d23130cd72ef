#pragma once
// How the web views paint on this machine.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace halvora::shell::x11 {

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// True when the web views should paint on the CPU: no GPU render node under `dri`, or
// software GL forced. Without a GPU, Mesa's software GL compiles each new shader on the
// CPU (hundreds of ms each), so painting through GL stalls the window whenever something
// new is drawn; WebKit's CPU painting has no such cost. An explicit choice in the
// environment is kept either way.
bool prefer_cpu_painting(const EnvLookup& env, const std::filesystem::path& dri = "/dev/dri");

// Applies prefer_cpu_painting to this process's environment, before the first web view.
void choose_painting_mode();

}  // namespace halvora::shell::x11
