// Crops of captured pictures: the page's selection, moved onto the picture, is
// encoded at each level, filter and number of bands; libpng must read back exactly those pixels.
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/geometry.hpp"
#include "capture/image_codec.hpp"
#include "fuzz_input.hpp"

using namespace halvora;

namespace {
std::uint32_t take(const std::uint8_t*& p, std::size_t& left, unsigned bytes) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < bytes && left; ++i, --left) v = v << 8 | *p++;
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* p = data;
  std::size_t left = size;
  const std::uint32_t mode = take(p, left, 1);
  capture::CapturedImage image;
  image.width = take(p, left, 1) % 97;
  image.height = take(p, left, 1) % 61;
  capture::SelectionCoords sel;
  sel.x = take(p, left, 4);
  sel.y = take(p, left, 4);
  sel.width = take(p, left, 4);
  sel.height = take(p, left, 4);
  image.rgba.assign(std::size_t{image.width} * image.height * 4, 0);
  for (std::size_t i = 0; i < image.rgba.size() && left; ++i, --left) image.rgba[i] = *p++;
  if (mode & 0x80 && !image.rgba.empty()) image.rgba.pop_back();  // a short picture

  auto rect = capture::clamp_selection(sel, image.width, image.height);
  if (!rect) return 0;
  // Bits 5 and 6 ask for up to three bands of rows deflated apart (0: the encoder's choice).
  const capture::PngOptions options{static_cast<int>(mode % 5), static_cast<capture::PngFilter>((mode >> 3) % 3),
                                    (mode >> 5) & 3u};
  auto file = capture::encode_png(image, *rect, options);
  if (!file) return 0;
  HALVORA_FUZZ_CHECK(options.level >= 0 && options.level <= 3);

  png_image decoded{};
  decoded.version = PNG_IMAGE_VERSION;
  HALVORA_FUZZ_CHECK(png_image_begin_read_from_memory(&decoded, file->data(), file->size()));
  HALVORA_FUZZ_CHECK(decoded.width == rect->width && decoded.height == rect->height);
  decoded.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(decoded));
  HALVORA_FUZZ_CHECK(png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr));
  for (std::uint32_t y = 0; y < rect->height; ++y) {
    const auto* want = image.rgba.data() + (std::size_t{rect->y + y} * image.width + rect->x) * 4;
    HALVORA_FUZZ_CHECK(std::memcmp(pixels.data() + std::size_t{y} * rect->width * 4, want, rect->width * 4) == 0);
  }
  return 0;
}
