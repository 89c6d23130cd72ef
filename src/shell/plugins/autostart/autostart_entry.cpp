/*
 * Keeps the log-in state of an application in one desktop-entry file and holds nothing in memory.
 * Enabling renders the text and renames a finished temporary file into place, disabling deletes
 * the file, and the query reads it back and parses it. All three find the file by name through the
 * environment at the time of the call, so a different name or environment leads to a different
 * entry.
 */
#include "shell/plugins/autostart/autostart_entry.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace halvora::shell::plugins::autostart {

namespace fs = std::filesystem;

// Works in two passes whose order matters: Exec quoting first, then the escapes of the file's
// string type. For example /opt/a$b becomes "/opt/a\$b" with its quotes, and the second pass
// doubles the backslash to give "/opt/a\\$b".
std::string quote_exec_argument(const std::string& arg) {
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  // Without quotes an empty argument would vanish from the command line.
  bool needs_quotes = arg.empty();
  for (char c : arg) {
    if (reserved.find(c) != std::string::npos) needs_quotes = true;
    // A single percent sign starts a field code in Exec, so it is doubled; that alone needs no
    // quotes.
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  if (needs_quotes) quoted = "\"" + quoted + "\"";
  // The value is read as a string first, where a backslash is escaped once more.
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

std::string entry_text(const std::string& app_name, const fs::path& program) {
  std::string name;
  // A line break in the name would end the Name line and let the rest be read as another key.
  for (char c : app_name) name += (c == '\n' || c == '\r') ? ' ' : c;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         name +
         "\n"
         "Comment=Starts " +
         name +
         " when you log in\n"
         "Exec=" +
         quote_exec_argument(program.string()) +
         "\n"
         "StartupNotify=false\n"
         "Terminal=false\n";
}

bool entry_enabled(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    // Strips the carriage return of a CRLF file, since "true\r" would fail the exact comparisons
    // below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Keys count only inside the main group; the same key under another header says nothing
      // about autostart.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto key = line.substr(0, eq);
    auto value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Either key can switch the entry off, wherever it stands in the group. Absent keys, or other
    // values, leave it on.
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

fs::path entry_path(const std::string& app_name) {
  fs::path base;
  // The XDG base directory rules have a relative path ignored, so it falls through to HOME like an
  // unset or empty one.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : "/") / ".config";
  }
  return base / "autostart" / (app_name + ".desktop");
}

Status enable(const std::string& app_name, const fs::path& program) {
  const fs::path path = entry_path(app_name);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return make_error("Failed to create the autostart folder: " + ec.message());
  // Written beside the entry and renamed over it, so a crash leaves the old entry or the new one.
  const fs::path tmp = path.string() + ".tmp-" + std::to_string(::getpid());
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << entry_text(app_name, program);
    // Flushing first brings a buffered write error, such as a full disk, into the stream state
    // tested next.
    out.flush();
    if (!out) {
      fs::remove(tmp, ec);
      return make_error("Failed to write the autostart entry: " + path.string());
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    // A second error code keeps the cleanup from overwriting the rename error reported below.
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return make_error("Failed to write the autostart entry: " + ec.message());
  }
  return ok();
}

Status disable(const std::string& app_name) {
  std::error_code ec;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  fs::remove(entry_path(app_name), ec);
  if (ec) return make_error("Failed to remove the autostart entry: " + ec.message());
  return ok();
}

Result<bool> is_enabled(const std::string& app_name) {
  const fs::path path = entry_path(app_name);
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("Failed to read the autostart entry: " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return entry_enabled(text.str());
}

}  // namespace halvora::shell::plugins::autostart
