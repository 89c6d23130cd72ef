/*
 * Makes an RGBA picture whose channels vary with position and reads PNG bytes, raw or in base64,
 * back into the same kind of picture, so that an encoded result can be compared with its source
 * byte by byte.
 */
#pragma once
// Helpers of the capture tests: pictures and PNG decoding.
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_state.hpp"
#include "capture/fake_screen_capturer.hpp"
#include "capture/geometry.hpp"
#include "shell/base64.hpp"

namespace halvora::capture::test {

inline CapturedImage gradient_image(std::uint32_t w, std::uint32_t h) {
  CapturedImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &img.rgba[(std::size_t{y} * w + x) * 4];
      // The casts wrap modulo 256 in wide pictures: column 37 gives 259, stored as 3.
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 11);
      p[2] = static_cast<std::uint8_t>(x + y);
      p[3] = static_cast<std::uint8_t>(255 - x);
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
  // The reader would convert to whatever format is set here, so another kind of file is refused
  // before the pixels are read; otherwise a wrong encoding would pass as RGBA.
  if (image.format != PNG_FORMAT_RGBA) {
    // Needed on this path because png_image_finish_read, which releases the reader, is not
    // reached.
    png_image_free(&image);
    return make_error("not an 8-bit RGBA file");
  }
  CapturedImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return make_error(image.message);
  return out;
}

inline Result<CapturedImage> decode_base64_png(const std::string& text) { return decode_png(base64_decode(text)); }

}  // namespace halvora::capture::test
