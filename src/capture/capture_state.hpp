#pragma once
// Managed state of the screen selection and the records that cross the bridge.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/decode.hpp"

namespace halvora::capture {

// A selected area in the monitor's physical pixels.
struct SelectionCoords {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Result<SelectionCoords> decode_json(const Json& value, std::type_identity<SelectionCoords>);

// One captured monitor, RGBA, row-major, no padding.
struct CapturedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

class ScreenCapturer;

// The frozen pictures shown under the selection pages, as PNG files by monitor index.
// Kept apart from the pictures so that serving them never waits for a crop in progress.
class Backdrops {
 public:
  // Replaces every picture; answers the new generation, which names them in URLs.
  std::uint64_t replace(std::map<std::uint32_t, std::shared_ptr<const std::string>> pictures);
  void clear();
  // The picture of `index` if `generation` is still the current one.
  std::shared_ptr<const std::string> find(std::uint64_t generation, std::uint32_t index) const;
  // "/capture/<generation>/<index>.png", or nothing for another path.
  static std::optional<std::pair<std::uint64_t, std::uint32_t>> parse_path(const std::string& path);
  static std::string path(std::uint64_t generation, std::uint32_t index);

 private:
  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::map<std::uint32_t, std::shared_ptr<const std::string>> pictures_;
};

struct CaptureState {
  // The real screen (X11), connected on first use.
  CaptureState();
  explicit CaptureState(std::shared_ptr<ScreenCapturer> capturer);

  std::shared_ptr<ScreenCapturer> capturer;
  std::shared_ptr<std::mutex> images_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::uint32_t, CapturedImage>> images = std::make_shared<std::map<std::uint32_t, CapturedImage>>();
  // A selection is under way; set by an atomic test-and-set in start_screen_capture.
  std::shared_ptr<std::atomic<bool>> selecting = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Backdrops> backdrops = std::make_shared<Backdrops>();
};

}  // namespace halvora::capture
