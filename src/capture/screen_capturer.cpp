/*
 * Captures monitors through the X11 grabber and turns its results into the capture types. Pixel
 * memory goes round in a circle: capture() takes the spare buffer, the grab fills it, the caller
 * gets it inside the image, and recycle() brings it back.
 */
#include "capture/screen_capturer.hpp"

#include <mutex>

#include "shell/platform/x11/screen_grabber.hpp"

namespace halvora::capture {

namespace {

class X11Capturer final : public ScreenCapturer {
 public:
  Result<std::vector<CaptureMonitor>> monitors() override {
    auto list = grabber_.monitors();
    if (!list) return list.error();
    std::vector<CaptureMonitor> out;
    out.reserve(list->size());
    for (const auto& m : *list)
      out.push_back(CaptureMonitor{m.position.x, m.position.y, m.size.width, m.size.height, m.primary, m.name});
    return out;
  }

  Result<CapturedImage> capture(const CaptureMonitor& monitor) override {
    std::vector<std::uint8_t> buffer;
    {
      std::lock_guard lock(spare_mutex_);
      // Moved out under the lock, so two captures at once cannot fill the same memory. The lock
      // ends before the grab, so recycle() need not wait for one.
      buffer = std::move(spare_);
    }
    auto picture = grabber_.grab({monitor.x, monitor.y}, {monitor.width, monitor.height}, std::move(buffer));
    if (!picture) return picture.error();
    return CapturedImage{picture->width, picture->height, std::move(picture->rgba)};
  }

  // One spare is kept: the next screenshot of the same monitor reuses its pages.
  void recycle(CapturedImage&& image) override {
    std::lock_guard lock(spare_mutex_);
    // The larger buffer wins: a spare that held 1920 x 1080 pixels (8,294,400 bytes) is not given
    // up for a smaller monitor's.
    if (image.rgba.capacity() >= spare_.capacity()) spare_ = std::move(image.rgba);
  }

 private:
  shell::x11::ScreenGrabber grabber_;
  std::mutex spare_mutex_;
  std::vector<std::uint8_t> spare_;
};

}  // namespace

std::shared_ptr<ScreenCapturer> make_x11_capturer() { return std::make_shared<X11Capturer>(); }

}  // namespace halvora::capture
