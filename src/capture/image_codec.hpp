#pragma once
// PNG encoding of captured pictures (ISA-L deflate, our own chunk writer).
#include <cstdint>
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

// Encodes `rect` of `image` (8-bit RGBA) as an 8-bit RGBA PNG file. The rectangle must
// lie inside the picture.
Result<std::string> encode_png(const CapturedImage& image, const PixelRect& rect, PngOptions options = kScreenshotPng);
Result<std::string> encode_png(const CapturedImage& image, PngOptions options = kScreenshotPng);

}  // namespace halvora::capture
