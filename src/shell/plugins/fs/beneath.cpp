/*
 * Reaches files below a directory descriptor without following links. Paths are split and checked
 * for dot names first; then `open` asks the kernel to resolve the whole path, or walks it folder
 * by folder when that call is missing. Creating and removing an entry open its parent folder the
 * same way and act on the last name relative to that descriptor. Errors travel as negative errno
 * values throughout.
 */
#include "shell/plugins/fs/beneath.hpp"

#include <atomic>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "shell/unique_fd.hpp"

namespace halvora::shell::fs_beneath {

namespace {

// Empty names are dropped, so "a//b/" gives a and b, and an empty path gives no parts at all.
std::vector<std::string> components(const std::string& relative) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= relative.size()) {
    std::size_t j = relative.find('/', i);
    if (j == std::string::npos) j = relative.size();
    if (j > i) out.push_back(relative.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

bool plain(const std::vector<std::string>& parts) {
  for (const auto& p : parts)
    if (p == "." || p == "..") return false;
  return true;
}

// Remembers that the kernel lacks the call, so later opens skip it. Relaxed order is enough
// because the flag guards no other data; a race costs one more failed call.
std::atomic<bool> openat2_missing{false};

// openat2, or -ENOSYS where the kernel lacks it.
int open_resolved(int root_fd, const std::string& relative, int flags, mode_t mode) {
#ifdef SYS_openat2
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    // openat2 refuses a nonzero mode when nothing can be created.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    long fd = ::syscall(SYS_openat2, root_fd, path, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS) return -errno;
    openat2_missing.store(true, std::memory_order_relaxed);
  }
#endif
  return -ENOSYS;
}

// A folder reached by `walk`: `fd` is `root_fd` itself when no folder was opened,
// else the descriptor that `owned` holds; `error` is the errno of a failed walk.
struct Walked {
  UniqueFd owned;
  int fd = -1;
  int error = 0;
};

// One folder after another, none of them a link.
Walked walk(int root_fd, const std::vector<std::string>& dirs, bool create, mode_t mode = 0777) {
  Walked out;
  out.fd = root_fd;
  for (const auto& name : dirs) {
    // O_PATH is enough for a descriptor that only serves as the base of the next lookup, and needs
    // no read permission on the folder.
    int next = ::openat(out.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means another process made the name in the meantime. It is opened under the same
      // flags, so a link or plain file put there still fails.
      if (::mkdirat(out.fd, name.c_str(), mode) != 0 && errno != EEXIST)
        next = -1;
      else
        next = ::openat(out.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return {UniqueFd(), -1, errno};
    // The previous folder may be released only now, after the next one was opened through it.
    out.owned.reset(next);
    out.fd = next;
  }
  return out;
}

}  // namespace

int open(int root_fd, const std::string& relative, int flags, mode_t mode, Method method) {
  auto parts = components(relative);
  // Checked before either method runs, so dot names get the same answer from both.
  if (!plain(parts)) return -EXDEV;
  if (method == Method::best) {
    int fd = open_resolved(root_fd, relative, flags, mode);
    // Only a missing system call leads to the walk; any other error is final.
    if (fd != -ENOSYS) return fd;
  }
  if (parts.empty()) {
    int fd = ::openat(root_fd, ".", flags | O_CLOEXEC, mode);
    return fd < 0 ? -errno : fd;
  }
  const std::string last = parts.back();
  parts.pop_back();
  Walked dir = walk(root_fd, parts, false);
  if (dir.error) return -dir.error;
  int fd = ::openat(dir.fd, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  return fd < 0 ? -errno : fd;
}

namespace {

// The folder that holds the last component of `parts` (taken off), opened beneath
// `root_fd`; -errno on failure.
int open_parent(int root_fd, std::vector<std::string>& parts, std::string& last, Method method) {
  // `parts` must not be empty, so callers deal with the root itself beforehand. For "a/b/c" the
  // last name is c and the parent a/b; a single name leaves an empty parent, which opens the root.
  last = parts.back();
  parts.pop_back();
  std::string parent;
  for (const auto& p : parts) parent += (parent.empty() ? "" : "/") + p;
  return open(root_fd, parent, O_PATH | O_DIRECTORY, 0, method);
}

}  // namespace

int make_directory(int root_fd, const std::string& relative, bool recursive, mode_t mode, Method method) {
  auto parts = components(relative);
  if (!plain(parts)) return -EXDEV;
  if (parts.empty()) return recursive ? 0 : -EEXIST;
  if (recursive) {
    // Walks all the parts, the last included, creating what is missing, so `method` plays no role
    // here.
    return -walk(root_fd, parts, true, mode).error;
  }
  std::string last;
  UniqueFd dir(open_parent(root_fd, parts, last, method));
  // A failed open leaves its negative errno in the holder, and it is passed on as the result.
  if (!dir) return dir.get();
  return ::mkdirat(dir.get(), last.c_str(), mode) == 0 ? 0 : -errno;
}

int remove(int root_fd, const std::string& relative, Method method) {
  auto parts = components(relative);
  if (!plain(parts)) return -EXDEV;
  if (parts.empty()) return -EBUSY;
  std::string last;
  UniqueFd dir(open_parent(root_fd, parts, last, method));
  if (!dir) return dir.get();
  int rc = ::unlinkat(dir.get(), last.c_str(), 0);
  // Linux answers EISDIR when a folder is unlinked as a file. The second attempt removes it only
  // if it is empty.
  if (rc != 0 && errno == EISDIR) rc = ::unlinkat(dir.get(), last.c_str(), AT_REMOVEDIR);
  return rc == 0 ? 0 : -errno;
}

}  // namespace halvora::shell::fs_beneath
