#pragma once
// Managed state of the screen selection and the records that cross the bridge.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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

struct CaptureState {
  std::shared_ptr<std::mutex> images_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::uint32_t, CapturedImage>> images = std::make_shared<std::map<std::uint32_t, CapturedImage>>();
  std::shared_ptr<std::atomic<bool>> selecting = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace halvora::capture
