#pragma once
// Helpers of the capture tests: pictures, PNG decoding, a fake capturer.
#include <png.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_state.hpp"
#include "capture/geometry.hpp"
#include "shell/base64.hpp"
#include "capture/screen_capturer.hpp"

namespace halvora::capture::test {

inline CapturedImage gradient_image(std::uint32_t w, std::uint32_t h) {
  CapturedImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &img.rgba[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 11);
      p[2] = static_cast<std::uint8_t>(x + y);
      p[3] = static_cast<std::uint8_t>(255 - x);
    }
  return img;
}

inline CapturedImage solid_image(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  CapturedImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = 255;
  }
  return img;
}

inline std::string base64_decode(const std::string& text) { return shell::base64_decode(text).value_or(""); }

// Decodes any PNG to 8-bit RGBA; fails unless the file is 8-bit RGBA to begin with.
inline Result<CapturedImage> decode_png(const std::string& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return make_error(image.message);
  if (image.format != PNG_FORMAT_RGBA) {
    png_image_free(&image);
    return make_error("not an 8-bit RGBA file");
  }
  CapturedImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return make_error(image.message);
  return out;
}

inline Result<CapturedImage> decode_base64_png(const std::string& text) { return decode_png(base64_decode(text)); }

// Pictures by monitor index; failures injectable per index.
class FakeCapturer final : public ScreenCapturer {
 public:
  Result<std::vector<CaptureMonitor>> monitors() override {
    std::lock_guard lock(mutex);
    ++monitor_calls;
    if (monitors_error) return make_error(*monitors_error);
    return monitor_list;
  }
  Result<CapturedImage> capture(const CaptureMonitor& m) override {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < monitor_list.size(); ++i) {
      const auto& c = monitor_list[i];
      if (c.x != m.x || c.y != m.y || c.width != m.width || c.height != m.height) continue;
      ++captures;
      if (auto it = capture_errors.find(i); it != capture_errors.end()) return make_error(it->second);
      if (auto it = pictures.find(i); it != pictures.end()) return it->second;
      return solid_image(m.width, m.height, static_cast<std::uint8_t>(10 * (i + 1)), 100, 200);
    }
    return make_error("unknown monitor");
  }
  void recycle(CapturedImage&& image) override {
    std::lock_guard lock(mutex);
    recycled.push_back(image.width);
  }

  std::mutex mutex;
  std::vector<CaptureMonitor> monitor_list;
  std::optional<std::string> monitors_error;
  std::map<std::size_t, std::string> capture_errors;
  std::map<std::size_t, CapturedImage> pictures;
  int monitor_calls = 0;
  int captures = 0;
  std::vector<std::uint32_t> recycled;  // widths of the pictures handed back
};

}  // namespace halvora::capture::test
