// Screen capture costs, step by step: the grab (XShm), PNG encoding at several
// settings, base64. Grabs need a display of at least 3840x2160:
//   scripts/with-xvfb.sh --screen 3840x2160x24 BUILD/bench/capture/capture_bench
// PNG timings depend on content: "ui" is flat panels with rows of text-like glyphs,
// "photo" smooth gradients with noise (the hard case).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "capture/image_codec.hpp"
#include "shell/platform/x11/screen_grabber.hpp"

namespace halvora::capture {
namespace {

struct Size {
  std::uint32_t w, h;
};
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};

CapturedImage ui_like(Size s) {
  CapturedImage img{s.w, s.h, std::vector<std::uint8_t>(std::size_t{s.w} * s.h * 4, 255)};
  std::mt19937 rng(7);
  auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto* p = &img.rgba[(std::size_t{y} * s.w + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  // A side bar, a header and a few cards.
  for (std::uint32_t y = 0; y < s.h; ++y)
    for (std::uint32_t x = 0; x < s.w / 6; ++x) put(x, y, 30, 34, 48);
  for (std::uint32_t y = 0; y < s.h / 16; ++y)
    for (std::uint32_t x = s.w / 6; x < s.w; ++x) put(x, y, 240, 242, 247);
  // Text: rows of words made of 1-pixel strokes in 8x12 cells, anti-aliased greys.
  const std::uint32_t line = s.h / 54;
  for (std::uint32_t top = s.h / 16 + line; top + 12 < s.h; top += line) {
    std::uint32_t x = s.w / 6 + 24;
    const std::uint32_t end = x + (rng() % (s.w * 2 / 3));
    while (x + 8 < std::min(end, s.w)) {
      const std::uint32_t word = 2 + rng() % 8;
      for (std::uint32_t c = 0; c < word && x + 8 < s.w; ++c, x += 8)
        for (std::uint32_t dy = 0; dy < 12; ++dy)
          for (std::uint32_t dx = 0; dx < 7; ++dx)
            if (rng() % 100 < 30) {
              const auto v = static_cast<std::uint8_t>(40 + rng() % 160);
              put(x + dx, top + dy, v, v, v);
            }
      x += 8;
    }
  }
  return img;
}

CapturedImage photo_like(Size s) {
  CapturedImage img{s.w, s.h, std::vector<std::uint8_t>(std::size_t{s.w} * s.h * 4, 255)};
  std::mt19937 rng(11);
  for (std::uint32_t y = 0; y < s.h; ++y)
    for (std::uint32_t x = 0; x < s.w; ++x) {
      auto* p = &img.rgba[(std::size_t{y} * s.w + x) * 4];
      const int n = static_cast<int>(rng() % 24) - 12;
      p[0] = static_cast<std::uint8_t>(std::clamp<int>(x * 255 / s.w + n, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp<int>(y * 255 / s.h + n, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp<int>((x + y) * 128 / (s.w + s.h) + 64 + n, 0, 255));
    }
  return img;
}

const CapturedImage& picture(int content, int size) {
  static std::map<std::pair<int, int>, CapturedImage> cache;
  auto key = std::make_pair(content, size);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, content == 0 ? ui_like(kSizes[size]) : photo_like(kSizes[size])).first;
  return it->second;
}

constexpr PngOptions kSettings[] = {kScreenshotPng, {1, PngFilter::all}, {6, PngFilter::all}, kBackdropPng};
const char* kSettingNames[] = {"level1_sub", "level1_allfilters", "level6_allfilters", "level0_none"};

void BM_Grab(benchmark::State& state) {
  static shell::x11::ScreenGrabber grabber;
  const Size s = kSizes[state.range(0)];
  for (auto _ : state) {
    auto p = grabber.grab({0, 0}, {s.w, s.h});
    if (!p) {
      state.SkipWithError(p.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(p->rgba.data());
  }
  state.SetLabel(std::to_string(s.w) + "x" + std::to_string(s.h) + (grabber.used_shared_memory() ? " shm" : " getimage"));
}
BENCHMARK(BM_Grab)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_Png(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  const int setting = static_cast<int>(state.range(2));
  const CapturedImage& img = picture(content, size);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = encode_png(img, kSettings[setting]);
    if (!png) {
      state.SkipWithError(png.message().c_str());
      return;
    }
    bytes = png->size();
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetLabel(std::string(content == 0 ? "ui " : "photo ") + std::to_string(kSizes[size].w) + "x" +
                 std::to_string(kSizes[size].h) + " " + kSettingNames[setting]);
}
BENCHMARK(BM_Png)->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Base64(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  const std::string png = *encode_png(picture(content, size), kScreenshotPng);
  for (auto _ : state) benchmark::DoNotOptimize(base64_encode(png));
  state.counters["MB"] = static_cast<double>(png.size()) / 1e6;
  state.SetLabel(std::string(content == 0 ? "ui " : "photo ") + std::to_string(kSizes[size].w) + "x" +
                 std::to_string(kSizes[size].h));
}
BENCHMARK(BM_Base64)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvora::capture
