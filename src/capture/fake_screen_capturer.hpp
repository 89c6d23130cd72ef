#pragma once
// A screen capturer without a screen, for tests: a monitor list the test sets,
// pictures by monitor index (a solid colour of the monitor's size unless the test
// gives one), failures injectable per index. Thread-safe, as the real one.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/screen_capturer.hpp"

namespace halvora::capture {

// Opaque pixels of one colour.
CapturedImage solid_image(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b);

class FakeScreenCapturer final : public ScreenCapturer {
 public:
  Result<std::vector<CaptureMonitor>> monitors() override;
  // Monitor i unless given a picture: solid (10 * (i + 1), 100, 200).
  Result<CapturedImage> capture(const CaptureMonitor& m) override;
  void recycle(CapturedImage&& image) override;

  // The test sets these before the capturer is in use, or under `mutex`.
  std::mutex mutex;
  std::vector<CaptureMonitor> monitor_list;
  std::optional<std::string> monitors_error;
  std::map<std::size_t, std::string> capture_errors;
  std::map<std::size_t, CapturedImage> pictures;
  int monitor_calls = 0;
  int captures = 0;
  std::vector<std::uint32_t> recycled;  // widths of the pictures handed back
};

}  // namespace halvora::capture
