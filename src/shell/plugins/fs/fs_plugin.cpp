// The file-system plugin ("plugin:fs"): mkdir, write_file, read_text_file and remove within
// the path scope of the caller's grant and beneath the data folder. Wire format:
// docs/bridge.md.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/utf8.hpp"
#include "shell/base64.hpp"
#include "shell/plugins/fs/beneath.hpp"
#include "shell/plugins/fs/fs_scope.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/os_error.hpp"
#include "shell/unique_fd.hpp"

namespace halvora::shell::plugins {

namespace {

namespace fs = std::filesystem;

// The granted file, as a path relative to the data folder and that folder's
// descriptor: every open below goes through it, so a link put in place after the
// scope check cannot lead outside.
struct Beneath {
  UniqueFd root;
  std::string relative;
};

Result<std::unique_ptr<Beneath>> beneath_data_folder(const fs::path& resolved, const Paths& paths,
                                                     const std::string& shown) {
  auto root_path = fs_scope::resolve_links(paths.app_data);
  if (!root_path) return root_path.error();
  const std::string root = root_path->string();
  const std::string target = resolved.string();
  auto out = std::make_unique<Beneath>();
  if (target == root) {
    out->relative.clear();
  } else if (target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
             (root == "/" || target[root.size()] == '/')) {
    out->relative = target.substr(root == "/" ? 1 : root.size() + 1);
  } else {
    return make_error("forbidden path: " + shown);
  }
  out->root.reset(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!out->root) return make_error("forbidden path: " + shown);
  return out;
}

Status make_directory(const Beneath& at, const std::string& shown, bool recursive, mode_t mode) {
  const int rc = fs_beneath::make_directory(at.root.get(), at.relative, recursive, mode);
  if (rc != 0) return make_error("Failed to create directory " + shown + ": " + os_error(-rc));
  return ok();
}

Status write_bytes(const Beneath& at, const std::string& shown, std::string_view bytes, mode_t mode) {
  UniqueFd f(fs_beneath::open(at.root.get(), at.relative, O_WRONLY | O_CREAT | O_TRUNC, mode));
  if (!f) return make_error("Failed to write file " + shown + ": " + os_error(-f.get()));
  if (int err = write_all(f.get(), bytes)) return make_error("Failed to write file " + shown + ": " + os_error(err));
  if (!f.close()) return make_error("Failed to write file " + shown + ": " + os_error(errno));
  return ok();
}

Result<std::string> read_text(const Beneath& at, const std::string& shown) {
  UniqueFd f(fs_beneath::open(at.root.get(), at.relative, O_RDONLY));
  if (!f) return make_error("Failed to read file " + shown + ": " + os_error(-f.get()));
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error("Failed to read file " + shown + ": " + os_error(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  // Decoded as UTF-8 with replacement, so any document reads as text.
  return is_valid_utf8(bytes) ? bytes : lossy_utf8(bytes);
}

Status remove_entry(const Beneath& at, const std::string& shown) {
  const int rc = fs_beneath::remove(at.root.get(), at.relative);
  if (rc != 0) return make_error("Failed to remove " + shown + ": " + os_error(-rc));
  return ok();
}

// `options` as far as a command reads it: {recursive?: boolean, mode?: permission bits
// (0 to 0o777; no set-id or sticky bits from a page)}.
// The mode applies to what the call creates, less the umask, as mkdir(2) and open(2) do.
struct Options {
  bool recursive = false;
  std::optional<mode_t> mode;
};

Result<Options> read_options(const Args& args, const std::string& command) {
  auto options = args.optional<Json>("options");
  if (!options) return options.error();
  Options out;
  if (!*options || !(*options)->is_object()) return out;
  const Json& o = **options;
  auto refused = [&](const Json& v, const char* expected) {
    return make_error(invalid_args_text("options", command, invalid_type(v, expected).message));
  };
  if (auto r = o.find("recursive"); r != o.end() && !r->is_null()) {
    if (!r->is_boolean()) return refused(*r, "a boolean");
    out.recursive = r->get<bool>();
  }
  if (auto m = o.find("mode"); m != o.end() && !m->is_null()) {
    if (!m->is_number_integer()) return refused(*m, "a file mode");
    if (m->get<std::int64_t>() < 0 || m->get<std::int64_t>() > 0777)
      return make_error(
          invalid_args_text("options", command, "invalid value: " + describe_json(*m) + ", expected a file mode"));
    out.mode = static_cast<mode_t>(m->get<std::int64_t>());
  }
  return out;
}

// What a command does to its granted file, on the blocking pool.
using FileJob = std::function<void(const Beneath& at, const std::string& shown, Responder& responder)>;

// The body of a command on the one granted file `path`: `prepare` reads the command's
// other arguments and gives the job, or the call's refusal. The scope check and the
// file's work run off the main thread.
template <class Prepare>
CommandBody on_file(Prepare prepare) {
  return [prepare](Invoke& invoke, App& app) {
    Args args(invoke);
    auto path = args.required<std::string>("path");
    if (!path) return invoke.responder.reject(path.message());
    Result<FileJob> job = prepare(args, invoke.name);
    if (!job) return invoke.responder.reject(job.message());
    auto responder = std::make_shared<Responder>(std::move(invoke.responder));
    app.runtime().spawn_blocking(
        [responder, scope = invoke.scope, shown = *path, job = std::move(*job), paths = app.paths()] {
          auto target = fs_scope::check(scope, shown, paths);
          if (!target) return responder->reject(target.message());
          auto at = beneath_data_folder(*target, paths, shown);
          if (!at) return responder->reject(at.message());
          job(**at, shown, *responder);
        });
  };
}

Result<FileJob> make_directory_job(const Args& args, const std::string& command) {
  auto options = read_options(args, command);
  if (!options) return options.error();
  return FileJob([options = *options](const Beneath& at, const std::string& shown, Responder& responder) {
    responder.answer(make_directory(at, shown, options.recursive, options.mode.value_or(0777)));
  });
}

Result<FileJob> write_file_job(const Args& args, const std::string& command) {
  auto options = read_options(args, command);
  if (!options) return options.error();
  auto text = args.required<std::string>("data");
  if (!text) return text.error();
  auto bytes = base64_decode(*text);
  if (!bytes) return make_error(invalid_args_text("data", command, "invalid base64 data"));
  return FileJob([options = *options, data = std::move(*bytes)](const Beneath& at, const std::string& shown,
                                                                Responder& responder) {
    responder.answer(write_bytes(at, shown, data, options.mode.value_or(0666)));
  });
}

Result<FileJob> read_text_file_job(const Args&, const std::string&) {
  return FileJob([](const Beneath& at, const std::string& shown, Responder& responder) {
    auto text = read_text(at, shown);
    if (!text) return responder.reject(text.message());
    responder.resolve(std::move(*text));
  });
}

Result<FileJob> remove_job(const Args&, const std::string&) {
  return FileJob([](const Beneath& at, const std::string& shown, Responder& responder) {
    responder.answer(remove_entry(at, shown));
  });
}

class FsPlugin final : public Plugin {
 public:
  FsPlugin() {
    declare("mkdir", on_file(make_directory_job));
    declare("write_file", on_file(write_file_job));
    declare("read_text_file", on_file(read_text_file_job));
    declare("remove", on_file(remove_job));
  }
  std::string name() const override { return "fs"; }
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace halvora::shell::plugins
