#pragma once
// The one owner of a POSIX file descriptor: closes it exactly once, when replaced or
// destroyed. Holds any int; only values >= 0 are descriptors (a negative value, such
// as -errno from an opener, is kept for the caller to read and never closed).
#include <string_view>
#include <utility>

#include <unistd.h>

namespace halvora::shell {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and answers whether that worked (errno tells why not): for writers,
  // where a failed close can mean lost data.
  bool close() noexcept { return fd_ < 0 || ::close(release()) == 0; }

 private:
  int fd_ = -1;
};

// Writes all of `bytes`, retrying after signals; answers 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes);

}  // namespace halvora::shell
