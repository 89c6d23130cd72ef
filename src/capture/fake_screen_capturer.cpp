/*
 * Serves monitors and pictures from plain fields, each call holding the mutex while it reads them
 * and updates its counters or records.
 */
#include "capture/fake_screen_capturer.hpp"

namespace halvora::capture {

CapturedImage solid_image(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  CapturedImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = 255;
  }
  return img;
}

Result<std::vector<CaptureMonitor>> FakeScreenCapturer::monitors() {
  std::lock_guard lock(mutex);
  ++monitor_calls;
  if (monitors_error) return make_error(*monitors_error);
  return monitor_list;
}

Result<CapturedImage> FakeScreenCapturer::capture(const CaptureMonitor& m) {
  std::lock_guard lock(mutex);
  for (std::size_t i = 0; i < monitor_list.size(); ++i) {
    const auto& c = monitor_list[i];
    // Monitors are matched by position and size alone; of two with equal geometry the first one
    // answers.
    if (c.x != m.x || c.y != m.y || c.width != m.width || c.height != m.height) continue;
    // Counted before the injected error is looked up, so failed captures count too.
    ++captures;
    if (auto it = capture_errors.find(i); it != capture_errors.end()) return make_error(it->second);
    if (auto it = pictures.find(i); it != pictures.end()) return it->second;
    // The red value tells monitors apart: index 0 gives 10, index 1 gives 20.
    return solid_image(m.width, m.height, static_cast<std::uint8_t>(10 * (i + 1)), 100, 200);
  }
  return make_error("unknown monitor");
}

void FakeScreenCapturer::recycle(CapturedImage&& image) {
  std::lock_guard lock(mutex);
  recycled.push_back(image.width);
}

}  // namespace halvora::capture
