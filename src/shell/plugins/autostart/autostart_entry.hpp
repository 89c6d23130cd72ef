#pragma once
// The XDG autostart entry of the current user: $XDG_CONFIG_HOME/autostart/NAME.desktop.
#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace halvora::shell::plugins::autostart {

// Quotes one Exec argument as the desktop-entry format wants it (quoting, then the
// string escapes of the file).
std::string quote_exec_argument(const std::string& arg);
// The entry's text for starting `program` at log-in.
std::string entry_text(const std::string& app_name, const std::filesystem::path& program);
// Whether an entry's text leaves it switched on (no Hidden=true, not disabled by the desktop).
bool entry_enabled(const std::string& text);

// $XDG_CONFIG_HOME (or ~/.config) /autostart/<app_name>.desktop, read from the environment now.
std::filesystem::path entry_path(const std::string& app_name);

Status enable(const std::string& app_name, const std::filesystem::path& program);
Status disable(const std::string& app_name);
Result<bool> is_enabled(const std::string& app_name);

}  // namespace halvora::shell::plugins::autostart
