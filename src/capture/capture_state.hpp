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

// Which selection is the current one, whether it is still under way and which of its
// windows are open. Every method takes the lock only for itself, so the window
// events that a method's caller sets off may call back in.
class SelectionSession {
 public:
  // Starts a new selection and answers its number; the one before counts as ended.
  std::uint64_t begin();
  // Ends whatever selection is under way.
  void end();
  // Ends selection `id` if it is still the current one; answers whether it was.
  bool finish(std::uint64_t id);
  bool is_current(std::uint64_t id) const;
  bool under_way() const { return under_way_.load(); }
  void window_opened(std::uint64_t id, const std::string& label);
  // A selection window is gone. Answers true when it was the last open window of the
  // selection under way, which has then ended.
  bool window_gone(const std::string& label);

 private:
  mutable std::mutex mutex_;
  std::uint64_t current_ = 0;
  std::atomic<bool> under_way_{false};
  std::map<std::string, std::uint64_t> windows_;  // open selection windows by label
};

struct CaptureState {
  // The real screen (X11), connected on first use.
  CaptureState();
  explicit CaptureState(std::shared_ptr<ScreenCapturer> capturer);

  std::shared_ptr<ScreenCapturer> capturer;
  std::shared_ptr<std::mutex> images_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::uint32_t, CapturedImage>> images =
      std::make_shared<std::map<std::uint32_t, CapturedImage>>();
  // The selection the stored pictures belong to; guarded by images_mutex.
  std::uint64_t images_selection = 0;
  std::shared_ptr<SelectionSession> session = std::make_shared<SelectionSession>();
  // Held by start_screen_capture from its first step to its answer: one start at a time.
  std::shared_ptr<std::mutex> start_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<Backdrops> backdrops = std::make_shared<Backdrops>();
};

}  // namespace halvora::capture
