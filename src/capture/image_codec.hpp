#pragma once
// PNG (libpng) and base64 (OpenSSL) encoding of captured pictures.
#include <cstdint>
#include <string>
#include <string_view>

#include "capture/capture_state.hpp"
#include "capture/geometry.hpp"

namespace halvora::capture {

enum class PngFilter { none, sub, all };

struct PngOptions {
  int level = 1;                    // zlib level
  PngFilter filter = PngFilter::sub;
};

// Screenshots and crops: level 1 with the Sub filter was the fastest setting measured
// for screen content, at a few per cent more bytes than libpng's default filters.
inline constexpr PngOptions kScreenshotPng{1, PngFilter::sub};
// The frozen picture under a selection page never leaves the process: stored blocks,
// no filtering, so it costs a copy and two checksums.
inline constexpr PngOptions kBackdropPng{0, PngFilter::none};

// Encodes `rect` of `image` (8-bit RGBA) as an 8-bit RGBA PNG file. The rectangle must
// lie inside the picture.
Result<std::string> encode_png(const CapturedImage& image, const PixelRect& rect, PngOptions options = kScreenshotPng);
Result<std::string> encode_png(const CapturedImage& image, PngOptions options = kScreenshotPng);

// Standard alphabet, padded with "=", no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace halvora::capture
