#pragma once
// PNG encoding of captured pictures (ISA-L deflate, our own chunk writer).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "capture/capture_state.hpp"
#include "capture/geometry.hpp"

namespace halvora::capture {

// The PNG row filter, one for every row.
enum class PngFilter { none, sub, up };

struct PngOptions {
  int level = 1;  // ISA-L deflate level, 0 to 3
  PngFilter filter = PngFilter::sub;
  // Bands of rows deflated side by side; 0 picks by size and cores.
  unsigned bands = 0;
};

// Screenshots and crops: level 1 with the Sub filter was the fastest setting measured
// on screen content (UI and photo), within a few per cent of the smallest level-1 file.
inline constexpr PngOptions kScreenshotPng{1, PngFilter::sub, 0};
// The frozen picture under a selection page never leaves the process: the cheapest
// level and no filtering.
inline constexpr PngOptions kBackdropPng{0, PngFilter::none, 0};

// Runs part(0) ... part(count - 1), side by side where it can, and returns once every
// one has returned: the runtime's blocking pool (shell::Runtime::run_parts) in the
// application. Left empty, the parts run one after another on the calling thread.
using PartRunner = std::function<void(unsigned count, const std::function<void(unsigned)>& part)>;

// Encodes `rect` of `image` (8-bit RGBA) as an 8-bit RGBA PNG file, its bands of rows
// deflated as the parts of `parts`. The rectangle must lie inside the picture.
Result<std::string> encode_png(const CapturedImage& image, const PixelRect& rect, PngOptions options = kScreenshotPng,
                               const PartRunner& parts = {});
Result<std::string> encode_png(const CapturedImage& image, PngOptions options = kScreenshotPng,
                               const PartRunner& parts = {});

}  // namespace halvora::capture
