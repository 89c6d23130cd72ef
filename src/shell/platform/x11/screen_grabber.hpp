#pragma once
// Screen grabs on an X connection of their own (XCB, so protocol errors come back as
// values instead of reaching the process-wide Xlib error handler that GDK installs).
// Thread-safe; grabs are serialised. Meant for the blocking pool: a 4K grab holds
// the calling thread for a few milliseconds.
// One shared-memory segment, the size of the screen, stays attached for the life of
// the connection: a fresh segment per grab made the grab mostly page faults.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/platform/window_system.hpp"
#include "shell/result.hpp"

namespace halvora::shell::x11 {

// Pixels of one screen rectangle: 8-bit red, green, blue, alpha, rows from the top.
struct RgbaPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

class ScreenGrabber {
 public:
  // `display_name` empty means $DISPLAY. The connection opens on first use and again
  // after it broke (the server went away).
  explicit ScreenGrabber(std::string display_name = {});
  ~ScreenGrabber();
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  // The RandR monitors of the root window in server order (scale_factor 1), the same
  // list as list_monitors(): the first is primary when none is marked; the whole
  // screen is one primary monitor when RandR offers none.
  Result<std::vector<Monitor>> monitors();

  // Grabs a rectangle of the root window. Parts outside the screen come out opaque black.
  // `reuse` is a buffer whose memory the picture takes over (its contents are overwritten),
  // so repeated grabs of one size touch no fresh pages.
  Result<RgbaPicture> grab(PhysicalPosition origin, PhysicalSize size, std::vector<std::uint8_t> reuse = {});

  // Whether the last grab went through shared memory (for benchmarks and tests).
  bool used_shared_memory() const;

 private:
  struct Connection;
  Result<Connection*> connection();  // under mutex_
  std::string display_name_;
  mutable std::mutex mutex_;
  std::unique_ptr<Connection> conn_;
  bool last_shm_ = false;
};

// Converts 32-bit ZPixmap pixels (given channel masks, little-endian words) to RGBA.
// `stride` is the source row length in bytes.
void zpixmap32_to_rgba(const std::uint8_t* src, std::size_t stride, std::uint32_t width, std::uint32_t height,
                       std::uint32_t red_mask, std::uint32_t green_mask, std::uint32_t blue_mask, std::uint8_t* dst,
                       std::size_t dst_stride);

}  // namespace halvora::shell::x11
