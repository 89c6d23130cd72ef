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
  // A relative XDG_CONFIG_HOME is ignored, as if it were unset.
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/')
    config = c;
  else
    config = paths.home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string prefix = key + "=\"";
  while (std::getline(in, line)) {
    // The size test makes sure the closing quote is not the opening one; without it, a line that
    // ends right after `="` would make the length below wrap around. Text after the closing quote
    // also disqualifies a line.
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // The 5 is the length of "$HOME": with home "/home/u", "$HOME/Docs" becomes "/home/u/Docs".
    if (value.rfind("$HOME", 0) == 0) value = paths.home.string() + value.substr(5);
    // A value that is still relative is passed over, and a later line for the same key may supply
    // the folder.
    if (path_ops::is_absolute(value)) return value;
  }
  return (paths.home / fallback).string();
}

Result<std::string> known(const std::filesystem::path& dir) {
  // An empty path means the directory is not known, and is reported instead of being answered as
  // an empty string.
  if (dir.empty()) return make_error("unknown path");
  return dir.string();
}

Result<std::string> base_directory(const std::string& name, const Paths& paths) {
  if (name == "AppData" || name == "AppLocalData") return known(paths.app_data);
  if (name == "AppConfig") return known(paths.app_config);
  if (name == "Home") return known(paths.home);
  if (name == "Document" || name == "Download") {
    // Checked before user_dir, whose fallback would otherwise be a bare relative "Documents" or
    // "Downloads".
    if (paths.home.empty()) return make_error("unknown path");
    return name == "Document" ? user_dir(paths, "XDG_DOCUMENTS_DIR", "Documents")
                              : user_dir(paths, "XDG_DOWNLOAD_DIR", "Downloads");
  }
  if (name == "Temp") {
    // Only an absolute TMPDIR counts; unset, empty or relative, it gives way to "/tmp".
    const char* t = std::getenv("TMPDIR");
    return std::string(t && t[0] == '/' ? t : "/tmp");
  }
  return make_error(
      "unknown variant `" + name +
      "`, expected one of `AppData`, `AppConfig`, `AppLocalData`, `Home`, `Document`, `Download`, `Temp`");
}

std::string current_dir() {
  std::string buf(4096, '\0');
  // Returning c_str() cuts the text at getcwd's terminator; returning `buf` would carry all 4096
  // bytes. If the directory cannot be read or does not fit, "/" keeps the result absolute, as
  // path_ops::resolve needs.
  if (::getcwd(buf.data(), buf.size())) return buf.c_str();
  return "/";
}

void resolve_directory(Invoke& invoke, App& app) {
  Args args(invoke);
  auto& responder = invoke.responder;
  auto dir = args.required<std::string>("directory");
  if (!dir) return responder.reject(dir.message());
  auto sub = args.optional<std::string>("path");
  // Two layers: a failed result is rejected here, while an absent "path" is a success holding an
  // empty optional, handled at the end.
  if (!sub) return responder.reject(sub.message());
  auto base = base_directory(*dir, app.paths());
  // An unknown or unavailable directory is reported as an invalid "directory" argument of this
  // command.
  if (!base) return responder.reject(invalid_args_text("directory", invoke.name, base.message()));
  // Without a sub-path the base is answered exactly as stored; with one, join also normalizes it.
  // A leading slash in the sub-path does not replace the base: "/home/u" with "/x" gives
  // "/home/u/x".
  responder.resolve(*sub && !(*sub)->empty() ? path_ops::join({*base, **sub}) : *base);
}

// A command on the list `paths`.
template <class Op>
CommandBody on_paths(Op op) {
  // `op` is captured by value because the returned body outlives this call.
  return [op](Invoke& invoke, App&) {
    auto parts = Args(invoke).required<std::vector<std::string>>("paths");
    if (!parts) return invoke.responder.reject(parts.message());
    invoke.responder.resolve(op(*parts));
  };
}

// A command on one `path`.
template <class Op>
CommandBody on_path(Op op) {
  return [op](Invoke& invoke, App&) {
    auto path = Args(invoke).required<std::string>("path");
    if (!path) return invoke.responder.reject(path.message());
    invoke.responder.resolve(op(*path));
  };
}

void basename(Invoke& invoke, App&) {
  Args args(invoke);
  auto path = args.required<std::string>("path");
  if (!path) return invoke.responder.reject(path.message());
  auto ext = args.optional<std::string>("ext");
  if (!ext) return invoke.responder.reject(ext.message());
  // The one-argument call leaves the extension at its nullopt default, so nothing is stripped.
  invoke.responder.resolve(*ext ? path_ops::basename(*path, **ext) : path_ops::basename(*path));
}

// Binds the command names to their bodies in the constructor. The text commands go through
// on_paths or on_path, which read the argument and answer; resolve_directory and basename read
// optional arguments too, so they are written out.
class PathPlugin final : public Plugin {
 public:
  PathPlugin() {
    declare("resolve_directory", resolve_directory);
    declare("join", on_paths([](const std::vector<std::string>& parts) { return path_ops::join(parts); }));
    // The working directory is read on each call, not once at registration, so relative parts
    // follow the process's current one.
    declare("resolve",
            on_paths([](const std::vector<std::string>& parts) { return path_ops::resolve(parts, current_dir()); }));
    declare("normalize", on_path([](const std::string& path) { return path_ops::normalize(path); }));
    declare("dirname", on_path([](const std::string& path) { return path_ops::dirname(path); }));
    declare("extname", on_path([](const std::string& path) { return path_ops::extname(path); }));
    declare("is_absolute", on_path([](const std::string& path) { return path_ops::is_absolute(path); }));
    declare("basename", basename);
  }
  std::string name() const override { return "path"; }
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace halvora::shell::plugins
