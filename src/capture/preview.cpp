#include "capture/preview.hpp"

#include <algorithm>
#include <vector>

namespace halvora::capture {

namespace {
// The rounded mean of a sum of `count` bytes, by a 2^40 fixed-point reciprocal: exact
// while sum * count < 2^40, that is for blocks of up to 255 x 255 pixels; larger ones divide.
class MeanBy {
 public:
  explicit MeanBy(std::uint32_t count)
      : count_(count), half_(count / 2), reciprocal_(((std::uint64_t{1} << 40) + count - 1) / count) {}
  std::uint8_t operator()(std::uint32_t sum) const {
    if (count_ >= kExactBelow) return static_cast<std::uint8_t>((sum + half_) / count_);
    return static_cast<std::uint8_t>((std::uint64_t{sum + half_} * reciprocal_) >> 40);
  }

 private:
  static constexpr std::uint32_t kExactBelow = 1u << 16;
  std::uint32_t count_;
  std::uint32_t half_;
  std::uint64_t reciprocal_;
};
}  // namespace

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
      const std::uint8_t* row = image.rgba.data() + std::size_t{y} * stride;
      for (std::uint32_t ox = 0, x0 = 0; ox < out.width; ++ox, x0 += factor) {
        const std::uint32_t x1 = std::min(image.width, x0 + factor);
        std::uint32_t r = 0, g = 0, b = 0, a = 0;
        for (const std::uint8_t* p = row + std::size_t{x0} * 4; p != row + std::size_t{x1} * 4; p += 4) {
          r += p[0];
          g += p[1];
          b += p[2];
          a += p[3];
        }
        std::uint32_t* s = &sums[std::size_t{ox} * 4];
        s[0] += r;
        s[1] += g;
        s[2] += b;
        s[3] += a;
      }
    }
    std::uint8_t* dst = out.rgba.data() + std::size_t{oy} * out.width * 4;
    // A division per channel costs more than all the sums: the means are taken by a
    // multiply (exact for these sums), one reciprocal for the whole blocks of the row
    // and one for its last, narrower block.
    const std::uint32_t rows = y1 - y0;
    const MeanBy whole(factor * rows), last((image.width - (out.width - 1) * factor) * rows);
    for (std::uint32_t ox = 0; ox < out.width; ++ox) {
      const MeanBy& mean = ox + 1 == out.width ? last : whole;
      for (int c = 0; c < 4; ++c) dst[ox * 4 + c] = mean(sums[std::size_t{ox} * 4 + c]);
    }
  }
  return out;
}

}  // namespace halvora::capture
