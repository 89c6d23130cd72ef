#include "settings_store/settings_file.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/utf8.hpp"
#include "shell/os_error.hpp"
#include "shell/unique_fd.hpp"

namespace halvora::settings_store {

namespace fs = std::filesystem;
using shell::os_error;

namespace {

constexpr const char* kFileName = "secure_storage.json";

// Serialises every command's read-change-write and the hosted client's read.
std::mutex& storage_mutex() {
  static std::mutex m;
  return m;
}

// The file's bytes; none when it does not exist. Any other failure is a read error.
Result<std::optional<std::string>> read_file(const fs::path& path) {
  shell::UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return make_error("Failed to read storage file: " + os_error(errno));
  }
  std::string bytes;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(f.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error("Failed to read storage file: " + os_error(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  if (!shell::is_valid_utf8(bytes))
    return make_error("Failed to read storage file: stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(bytes));
}

std::string temporary_prefix() { return std::string(".") + kFileName + "."; }

// A new temporary file beside `path`, locked for as long as the answer's second
// descriptor (the lock's) stays open: the start-up sweep leaves locked files alone.
// Swept between its creation and its lock, the file is made again: a sweep per start makes that
// rare, but copies starting one after another can hit it several times running, so the bound is loose.
constexpr int kTemporaryAttempts = 64;

Result<std::pair<shell::UniqueFd, shell::UniqueFd>> locked_temporary(const fs::path& path, std::string& name) {
  for (int attempt = 1;; ++attempt) {
    name = (path.parent_path() / temporary_prefix()).string() + "XXXXXX";
    shell::UniqueFd f(::mkostemp(name.data(), O_CLOEXEC));  // mode 0600
    if (!f) return make_error("Failed to write storage file: " + os_error(errno));
    // A duplicate shares the lock, so `f` can be closed (and its error read) while the lock holds.
    shell::UniqueFd lock(::fcntl(f.get(), F_DUPFD_CLOEXEC, 0));
    struct stat st {};
    if (!lock || ::flock(lock.get(), LOCK_EX) != 0 || ::fstat(f.get(), &st) != 0) {
      const int err = errno;
      ::unlink(name.c_str());
      return make_error("Failed to write storage file: " + os_error(err));
    }
    if (st.st_nlink > 0 || attempt == kTemporaryAttempts) return std::pair{std::move(f), std::move(lock)};
  }
}

// Writes a temporary file beside the target and renames it over the target.
Status replace_file(const fs::path& path, std::string_view text) {
  std::string tmpl;
  auto files = locked_temporary(path, tmpl);
  if (!files) return files.error();
  auto& [f, lock] = *files;
  auto fail = [&](const std::string& cause) {
    ::unlink(tmpl.c_str());
    return make_error("Failed to write storage file: " + cause);
  };
  if (int err = shell::write_all(f.get(), text)) return fail(os_error(err));
  if (::fsync(f.get()) != 0) return fail(os_error(errno));
  if (!f.close()) return fail(os_error(errno));
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(os_error(errno));
  lock.reset();
  shell::UniqueFd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());  // best effort: the rename is already visible
  return ok();
}

Status write_record(const fs::path& path, const SecureStorage& record) {
  auto text = serialize_storage(record);
  if (!text) return make_error("Failed to serialize storage: " + text.message());
  return replace_file(path, *text);
}

Result<std::optional<SecureStorage>> load_locked(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return bytes.error();
  if (!*bytes) return std::optional<SecureStorage>{};
  auto record = parse_storage(**bytes);
  if (!record) return make_error("Failed to parse storage file: " + record.message());
  return std::optional<SecureStorage>(std::move(*record));
}

}  // namespace

Result<fs::path> secure_storage_path(const fs::path& app_data) {
  if (app_data.empty()) return make_error("Failed to get app data directory: unknown path");
  std::error_code ec;
  const bool created = fs::create_directories(app_data, ec);
  if (ec) return make_error("Failed to create app data directory: " + os_error(ec.value()));
  if (created) fs::permissions(app_data, fs::perms::owner_all, fs::perm_options::replace, ec);
  return app_data / kFileName;
}

void remove_left_temporary_files(const fs::path& app_data) {
  std::error_code ec;
  const std::string prefix = temporary_prefix();
  for (fs::directory_iterator it(app_data, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    shell::UniqueFd f(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!f || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Locked: a running writer (another copy of the program) is still at it.
    if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlink(it->path().c_str());
  }
}

Result<SecureStorage> storage_get(const fs::path& app_data) {
  auto path = secure_storage_path(app_data);
  if (!path) return path.error();
  std::lock_guard lock(storage_mutex());
  auto record = load_locked(*path);
  if (!record) return record.error();
  return record->value_or(SecureStorage{});
}

Result<std::optional<std::string>> read_selected_model(const fs::path& app_data) {
  auto record = storage_get(app_data);
  if (!record) return record.error();
  return record->selected_model;
}

Status storage_save(const fs::path& app_data, const std::vector<StorageItem>& items) {
  auto path = secure_storage_path(app_data);
  if (!path) return path.error();
  std::lock_guard lock(storage_mutex());
  auto bytes = read_file(*path);
  if (!bytes) return bytes.error();
  SecureStorage record;
  if (*bytes) {
    // Unparseable content is replaced, not reported.
    if (auto parsed = parse_storage(**bytes)) record = std::move(*parsed);
  }
  if (auto s = apply_items(record, items); !s) return s;
  return write_record(*path, record);
}

Status storage_remove(const fs::path& app_data, const std::vector<std::string>& keys) {
  auto path = secure_storage_path(app_data);
  if (!path) return path.error();
  std::lock_guard lock(storage_mutex());
  auto record = load_locked(*path);
  if (!record) return record.error();
  if (!*record) return ok();  // nothing stored: the keys are not examined
  if (auto s = apply_removals(**record, keys); !s) return s;
  return write_record(*path, **record);
}

}  // namespace halvora::settings_store
