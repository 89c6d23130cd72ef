// Screen capture costs, each beside its baseline in the same run: the grab (one kept
// shared-memory segment and buffer, against a fresh segment and buffer per grab), the
// PNG encoders (ISA-L at several settings, its rows deflated in bands on a blocking
// pool of the application's size, against libpng on one), the preview, base64, and the whole
// native pipeline of a screenshot on pictures drawn onto the real screen.
// Grabs need a display of at least 3840x2160:
//   scripts/with-xvfb.sh --screen 3840x2160x24 BUILD/bench/capture/capture_bench
// PNG timings depend on content: "ui" is flat panels with rows of text-like glyphs,
// "photo" smooth gradients with noise (the hard case).
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "capture/image_codec.hpp"
#include "capture/libpng_encoder.hpp"
#include "capture/preview.hpp"
#include "capture/screen_capturer.hpp"
#include "shell/app.hpp"
#include "shell/base64.hpp"
#include "shell/platform/x11/screen_grabber.hpp"
#include "shell/runtime/runtime.hpp"

namespace halvora::capture {
namespace {

struct Size {
  std::uint32_t w, h;
};
// The benchmarks' size argument is an index into this table. A further entry is not run until the
// argument lists name it, and the grabs then need a display at least that large.
constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};

// The fixed seed draws the same picture on every run, which keeps PNG sizes comparable. The buffer
// starts as opaque white and put changes only the three colour bytes, so alpha stays at 255.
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
  // The row pitch is a 54th of the height: 20 pixels at 1080 and 40 at 2160, so the 12-pixel cells
  // of two rows do not overlap. At 1080 the first row starts at 67 + 20 = 87.
  for (std::uint32_t top = s.h / 16 + line; top + 12 < s.h; top += line) {
    std::uint32_t x = s.w / 6 + 24;
    const std::uint32_t end = x + (rng() % (s.w * 2 / 3));
    while (x + 8 < std::min(end, s.w)) {
      const std::uint32_t word = 2 + rng() % 8;
      // A word is 2 to 9 cells. Only 7 of a cell's 8 columns can be inked, which leaves a gap
      // between glyphs, and the extra 8 added after the word is the space before the next.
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
      // The sum is unsigned, so a negative one wraps: at x = 0 with n = -12 it is 4294967284,
      // which clamp<int> takes back as -12 and limits to 0. At x = 1919 of 1920, 254 + 11 is
      // limited to 255. Without the limits the byte cast would turn dark pixels bright.
      p[0] = static_cast<std::uint8_t>(std::clamp<int>(x * 255 / s.w + n, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp<int>(y * 255 / s.h + n, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp<int>((x + y) * 128 / (s.w + s.h) + 64 + n, 0, 255));
    }
  return img;
}

// Draws a picture on first use and keeps it, as the library may enter a benchmark function several
// times while it settles the iteration count. The reference stays valid as pictures are added,
// because std::map does not move its nodes. There is no lock, so calls must come from one thread.
const CapturedImage& picture(int content, int size) {
  static std::map<std::pair<int, int>, CapturedImage> cache;
  auto key = std::make_pair(content, size);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, content == 0 ? ui_like(kSizes[size]) : photo_like(kSizes[size])).first;
  return it->second;
}

// The bands run as in the application: on a runtime's blocking pool of its size.
const PartRunner& pool_parts() {
  // The pool size is read from a default BuildOptions, so the bench follows that default. The
  // runtime is built once, and parts, which uses it, is declared after it and so destroyed first.
  static halvora::shell::Runtime runtime(1, halvora::shell::BuildOptions{}.blocking_threads);
  static const PartRunner parts = [](unsigned count, const std::function<void(unsigned)>& part) {
    runtime.run_parts(count, part);
  };
  return parts;
}

std::string size_name(int size) { return std::to_string(kSizes[size].w) + "x" + std::to_string(kSizes[size].h); }
const char* content_name(int content) { return content == 0 ? "ui " : "photo "; }

// --- PNG encoders side by side -------------------------------------------------------

struct Encoder {
  const char* name;
  // A plain function pointer has no room for settings, so level and filter are template arguments
  // and each pair becomes a function of its own.
  Result<std::string> (*encode)(const CapturedImage&);
};
template <int Level, PngFilter Filter>
Result<std::string> isal(const CapturedImage& image) {
  return encode_png(image, PngOptions{Level, Filter}, pool_parts());
}
template <int Level, bench::LibpngFilter Filter>
Result<std::string> libpng(const CapturedImage& image) {
  return bench::libpng_encode(image, Level, Filter);
}
// BM_Png's third argument is an index into this table, and its range is taken from the table's
// size, so a new row is measured without further changes.
const Encoder kEncoders[] = {
    {"libpng_l1_sub (baseline)", &libpng<1, bench::LibpngFilter::sub>},
    {"libpng_l1_allfilters", &libpng<1, bench::LibpngFilter::all>},
    {"libpng_l6_allfilters", &libpng<6, bench::LibpngFilter::all>},
    {"isal_l1_sub (kept)", &isal<1, PngFilter::sub>},
    {"isal_l1_up", &isal<1, PngFilter::up>},
    {"isal_l1_none", &isal<1, PngFilter::none>},
    {"isal_l2_sub", &isal<2, PngFilter::sub>},
    {"isal_l3_sub", &isal<3, PngFilter::sub>},
    {"isal_l0_none (backdrop)", &isal<0, PngFilter::none>},
};

void BM_Png(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  const Encoder& encoder = kEncoders[state.range(2)];
  const CapturedImage& img = picture(content, size);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = encoder.encode(img);
    if (!png) {
      state.SkipWithError(png.message().c_str());
      return;
    }
    bytes = png->size();
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetLabel(content_name(content) + size_name(size) + " " + encoder.name);
}
// The dense range includes its upper end, hence the size minus one: 2 contents x 2 sizes x 9
// encoders make 36 runs.
BENCHMARK(BM_Png)
    ->ArgsProduct({{0, 1}, {0, 1}, benchmark::CreateDenseRange(0, std::size(kEncoders) - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

void BM_Base64(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  const std::string png = *encode_png(picture(content, size), kScreenshotPng, pool_parts());
  for (auto _ : state) benchmark::DoNotOptimize(halvora::shell::base64_encode(png));
  state.counters["MB"] = static_cast<double>(png.size()) / 1e6;
  state.SetLabel(content_name(content) + size_name(size));
}
BENCHMARK(BM_Base64)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The preview the pages show: the picture shrunk to fit 640x360, then encoded.
void BM_Preview(benchmark::State& state) {
  const int content = static_cast<int>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  const CapturedImage& img = picture(content, size);
  for (auto _ : state) benchmark::DoNotOptimize(encode_png(shrink_to_fit(img), kScreenshotPng, pool_parts()));
  state.SetLabel(content_name(content) + size_name(size));
}
BENCHMARK(BM_Preview)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// --- The grab ----------------------------------------------------------------------------

// The grab as it was: a fresh segment attached per grab and a fresh zero-filled buffer.
struct BaselineGrabber {
  // Opened once per grabber, so connecting is not part of a grab's time. root is initialised from
  // c, so c must stay declared first.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  ~BaselineGrabber() { xcb_disconnect(c); }
  bool grab(Size s, std::vector<std::uint8_t>& out) {
    const std::size_t bytes = std::size_t{s.w} * s.h * 4;
    out.assign(bytes, 0);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    // The checked attach waits for the server's verdict, so the server already holds the segment
    // when IPC_RMID marks it for deletion on the next line. From then on the segment goes away
    // with its last detach, also when the attach failed.
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, id, 0));
    shmctl(id, IPC_RMID, nullptr);
    bool ok = !error;
    std::free(error);
    if (ok) {
      // The server writes the pixels straight into the segment. Its reply says it has finished, so
      // addr must not be read before the reply arrives.
      auto* r = xcb_shm_get_image_reply(
          c, xcb_shm_get_image(c, root, 0, 0, s.w, s.h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0), nullptr);
      ok = r != nullptr;
      std::free(r);
      // The detach has no reply and would wait in the connection's buffer without the flush. The
      // copy below can still read addr, as this process keeps its own mapping until shmdt.
      xcb_shm_detach(c, seg);
      xcb_flush(c);
      const auto* src = static_cast<const std::uint8_t*>(addr);
      // Turns the screen's blue, green, red order into RGBA and sets alpha to 255. After a failed
      // reply nothing is copied, yet the segment is still released.
      for (std::size_t i = 0; ok && i < bytes; i += 4) {
        out[i] = src[i + 2];
        out[i + 1] = src[i + 1];
        out[i + 2] = src[i];
        out[i + 3] = 255;
      }
    }
    shmdt(addr);
    return ok;
  }
};

// The buffer goes into the grab and comes back as the picture's pixels, so from the second
// iteration on there is memory to hand in. The static grabber likewise lasts across sizes and
// repeated entries.
void BM_Grab(benchmark::State& state) {
  static shell::x11::ScreenGrabber grabber;
  const Size s = kSizes[state.range(0)];
  std::vector<std::uint8_t> buffer;
  for (auto _ : state) {
    auto p = grabber.grab({0, 0}, {s.w, s.h}, std::move(buffer));
    if (!p) {
      state.SkipWithError(p.message().c_str());
      return;
    }
    buffer = std::move(p->rgba);
  }
  state.SetLabel(size_name(static_cast<int>(state.range(0))) + (grabber.used_shared_memory() ? " shm" : " getimage") +
                 " kept segment and buffer");
}
BENCHMARK(BM_Grab)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_GrabBaseline(benchmark::State& state) {
  static BaselineGrabber grabber;
  const Size s = kSizes[state.range(0)];
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    if (!grabber.grab(s, out)) {
      state.SkipWithError("shm grab failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(size_name(static_cast<int>(state.range(0))) + " fresh segment and buffer (baseline)");
}
BENCHMARK(BM_GrabBaseline)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// --- The whole native pipeline on the real screen ---------------------------------------

// Draws `image` at the top-left of the root window, in strips that fit one request.
void draw_on_screen(const CapturedImage& image) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, screen->root, 0, nullptr);
  // About 200000 bytes a request: 26 rows at 1920 wide (7680 bytes a row), 13 at 3840. At 1080
  // high the last strip has 14 rows. The lower limit of 1 matters when a single row exceeds the
  // budget: a step of 0 would loop forever.
  const std::uint32_t rows = std::max<std::uint32_t>(1, 200000 / (image.width * 4));
  std::vector<std::uint8_t> strip;
  for (std::uint32_t y = 0; y < image.height; y += rows) {
    const std::uint32_t n = std::min(rows, image.height - y);
    strip.resize(std::size_t{n} * image.width * 4);
    const std::uint8_t* src = &image.rgba[std::size_t{y} * image.width * 4];
    for (std::size_t i = 0; i < strip.size(); i += 4) {
      strip[i] = src[i + 2];
      strip[i + 1] = src[i + 1];
      strip[i + 2] = src[i];
      strip[i + 3] = 0;
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, image.width, n, 0, y, 0, screen->root_depth,
                  strip.size(), strip.data());
  }
  xcb_free_gc(c, gc);
  // A round trip: the server handles a connection's requests in order, so this reply means all
  // strips have been processed. Without it a grab on another connection could read the screen
  // before the picture is there.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

void BM_Pipeline(benchmark::State& state) {
  static auto capturer = make_x11_capturer();
  const int content = static_cast<int>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  const Size s = kSizes[size];
  draw_on_screen(picture(content, size));
  const CaptureMonitor monitor{0, 0, s.w, s.h, true, "bench"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto image = capturer->capture(monitor);
    if (!image) {
      state.SkipWithError(image.message().c_str());
      return;
    }
    auto png = encode_png(*image, kScreenshotPng, pool_parts());
    // Must follow encode_png, which reads the pixels this call moves away.
    capturer->recycle(std::move(*image));
    const std::string text = halvora::shell::base64_encode(*png);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetLabel(content_name(content) + size_name(size) + " grab+png+base64");
}
BENCHMARK(BM_Pipeline)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Same pictures, base64 step and argument grid as BM_Pipeline. Only the grab and the encoder
// differ, so the gap between the two figures comes from them.
void BM_PipelineBaseline(benchmark::State& state) {
  static BaselineGrabber grabber;
  const int content = static_cast<int>(state.range(0));
  const int size = static_cast<int>(state.range(1));
  const Size s = kSizes[size];
  draw_on_screen(picture(content, size));
  std::size_t bytes = 0;
  for (auto _ : state) {
    CapturedImage image{s.w, s.h, {}};
    if (!grabber.grab(s, image.rgba)) {
      state.SkipWithError("shm grab failed");
      return;
    }
    auto png = bench::libpng_encode(image, 1, bench::LibpngFilter::sub);
    const std::string text = halvora::shell::base64_encode(*png);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetLabel(content_name(content) + size_name(size) + " grab+png+base64 (baseline: fresh grab, libpng)");
}
BENCHMARK(BM_PipelineBaseline)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
}  // namespace halvora::capture
