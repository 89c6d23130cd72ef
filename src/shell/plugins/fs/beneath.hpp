#pragma once
// Opening beneath a directory descriptor in one step: no symbolic link is followed
// and nothing outside the directory is reached, whatever changes on disk between a
// scope check and the open. openat2 (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the
// kernel has it, otherwise one component at a time with O_NOFOLLOW.
#include <string>

#include <sys/types.h>

namespace halvora::shell::fs_beneath {

enum class Method { best, components };

// `relative`: names joined by "/", none of them "." or ".."; empty is the directory
// itself. Answers a descriptor, or -errno (ELOOP for a link, EXDEV/EINVAL for escapes).
int open(int root_fd, const std::string& relative, int flags, mode_t mode = 0, Method method = Method::best);
// mkdir beneath `root_fd` with `mode` (less the umask); with `recursive`, the missing
// folders on the way too (each with `mode`) and an existing folder is fine. Answers 0
// or -errno.
int make_directory(int root_fd, const std::string& relative, bool recursive, mode_t mode = 0777,
                   Method method = Method::best);
// Removes the file, link or empty folder named by `relative` (a link itself, never
// its target). Answers 0 or -errno; the directory itself cannot be removed (EBUSY).
int remove(int root_fd, const std::string& relative, Method method = Method::best);

}  // namespace halvora::shell::fs_beneath
