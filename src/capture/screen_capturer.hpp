#pragma once
// The screen-capture facility as the capture commands see it: a monitor list and a
// grab of one monitor. The real one reads the X server; tests pass fakes.
#include <memory>
#include <vector>

#include "capture/capture_state.hpp"
#include "capture/geometry.hpp"

namespace halvora::capture {

class ScreenCapturer {
 public:
  virtual ~ScreenCapturer() = default;
  // Thread-safe; may block (runs on a worker or the blocking pool).
  virtual Result<std::vector<CaptureMonitor>> monitors() = 0;
  virtual Result<CapturedImage> capture(const CaptureMonitor& monitor) = 0;
  // Hands a picture's memory back for the next capture to fill.
  virtual void recycle(CapturedImage&&) {}
};

// Grabs through its own X connection to $DISPLAY, opened on first use.
std::shared_ptr<ScreenCapturer> make_x11_capturer();

}  // namespace halvora::capture
