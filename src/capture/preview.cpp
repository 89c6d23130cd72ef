#include "capture/preview.hpp"

#include <algorithm>
#include <vector>

namespace halvora::capture {

CapturedImage shrink_to_fit(const CapturedImage& image, std::uint32_t max_width, std::uint32_t max_height) {
  const auto ceil_div = [](std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; };
  const std::uint32_t factor =
      std::max({1u, ceil_div(image.width, std::max(1u, max_width)), ceil_div(image.height, std::max(1u, max_height))});
  if (factor == 1) return image;
  CapturedImage out;
  out.width = ceil_div(image.width, factor);
  out.height = ceil_div(image.height, factor);
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  // Sums of one band of `factor` source rows, by output column and channel.
  std::vector<std::uint32_t> sums(std::size_t{out.width} * 4);
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t oy = 0; oy < out.height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    const std::uint32_t y0 = oy * factor, y1 = std::min(image.height, y0 + factor);
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint8_t* row = image.rgba.data() + y * stride;
      for (std::uint32_t x = 0; x < image.width; ++x) {
        std::uint32_t* s = &sums[std::size_t{x / factor} * 4];
        s[0] += row[x * 4];
        s[1] += row[x * 4 + 1];
        s[2] += row[x * 4 + 2];
        s[3] += row[x * 4 + 3];
      }
    }
    std::uint8_t* dst = out.rgba.data() + std::size_t{oy} * out.width * 4;
    for (std::uint32_t ox = 0; ox < out.width; ++ox) {
      const std::uint32_t x0 = ox * factor, x1 = std::min(image.width, x0 + factor);
      const std::uint32_t count = (x1 - x0) * (y1 - y0);
      for (int c = 0; c < 4; ++c)
        dst[ox * 4 + c] = static_cast<std::uint8_t>((sums[std::size_t{ox} * 4 + c] + count / 2) / count);
    }
  }
  return out;
}

}  // namespace halvora::capture
