// The path plugin ("plugin:path"): the application's directories and path text
// operations. Wire format: docs/bridge.md.
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/path/path_ops.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::shell::plugins {

namespace {

// A folder from the XDG user-dirs file ("XDG_DOCUMENTS_DIR="$HOME/Documents""), or
// the usual folder under home when it is not configured.
std::string user_dir(const Paths& paths, const std::string& key, const std::string& fallback) {
  std::filesystem::path config;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/')
    config = c;
  else
    config = paths.home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string prefix = key + "=\"";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value = paths.home.string() + value.substr(5);
    if (path_ops::is_absolute(value)) return value;
  }
  return (paths.home / fallback).string();
}

Result<std::string> known(const std::filesystem::path& dir) {
  if (dir.empty()) return make_error("unknown path");
  return dir.string();
}

Result<std::string> base_directory(const std::string& name, const Paths& paths) {
  if (name == "AppData" || name == "AppLocalData") return known(paths.app_data);
  if (name == "AppConfig") return known(paths.app_config);
  if (name == "Home") return known(paths.home);
  if (name == "Document" || name == "Download") {
    if (paths.home.empty()) return make_error("unknown path");
    return name == "Document" ? user_dir(paths, "XDG_DOCUMENTS_DIR", "Documents")
                              : user_dir(paths, "XDG_DOWNLOAD_DIR", "Downloads");
  }
  if (name == "Temp") {
    const char* t = std::getenv("TMPDIR");
    return std::string(t && t[0] == '/' ? t : "/tmp");
  }
  return make_error(
      "unknown variant `" + name +
      "`, expected one of `AppData`, `AppConfig`, `AppLocalData`, `Home`, `Document`, `Download`, `Temp`");
}

std::string current_dir() {
  std::string buf(4096, '\0');
  if (::getcwd(buf.data(), buf.size())) return buf.c_str();
  return "/";
}

class PathPlugin final : public Plugin {
 public:
  std::string name() const override { return "path"; }

  bool handle(const std::string& command, Invoke& invoke, App& app) override {
    Args args(invoke);
    auto& responder = invoke.responder;
    if (command == "resolve_directory") {
      auto dir = args.required<std::string>("directory");
      if (!dir) return rejected(responder, dir.message());
      auto sub = args.optional<std::string>("path");
      if (!sub) return rejected(responder, sub.message());
      auto base = base_directory(*dir, app.paths());
      if (!base) return rejected(responder, invalid_args_text("directory", invoke.name, base.message()));
      responder.resolve(*sub && !(*sub)->empty() ? path_ops::join({*base, **sub}) : *base);
    } else if (command == "join" || command == "resolve") {
      auto parts = args.required<std::vector<std::string>>("paths");
      if (!parts) return rejected(responder, parts.message());
      responder.resolve(command == "join" ? path_ops::join(*parts) : path_ops::resolve(*parts, current_dir()));
    } else if (command == "normalize" || command == "dirname" || command == "extname" || command == "is_absolute" ||
               command == "basename") {
      auto path = args.required<std::string>("path");
      if (!path) return rejected(responder, path.message());
      if (command == "normalize")
        responder.resolve(path_ops::normalize(*path));
      else if (command == "dirname")
        responder.resolve(path_ops::dirname(*path));
      else if (command == "extname")
        responder.resolve(path_ops::extname(*path));
      else if (command == "is_absolute")
        responder.resolve(path_ops::is_absolute(*path));
      else {
        auto ext = args.optional<std::string>("ext");
        if (!ext) return rejected(responder, ext.message());
        responder.resolve(*ext ? path_ops::basename(*path, **ext) : path_ops::basename(*path));
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  static bool rejected(Responder& responder, const std::string& message) {
    responder.reject(message);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace halvora::shell::plugins
