// Pure parts of screen capture: crop clamping, monitor choice, window rectangles,
// selection-window geometry, record decoding, PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <png.h>

#include <limits>
#include <thread>

#include "capture/capture_state.hpp"
#include "capture/geometry.hpp"
#include "capture/image_codec.hpp"
#include "capture/preview.hpp"
#include "capture_test_support.hpp"
#include "shell/bridge/args.hpp"
#include "shell/runtime/runtime.hpp"

namespace halvora::capture {
namespace {

// Checks the arithmetic and encoding behind screen capture with plain values, without a screen or
// a window. A window's reported geometry becomes a ScreenRect, that rectangle picks a monitor, the
// monitor gives the selection window its place, and a decoded selection is clamped to a crop. The
// PNG tests then encode such crops and compare the decoded pixels with the source, or one
// encoding's bytes with another's. The last test covers the paths and generations under which
// stored pictures are found. The tests share no mutable state, so they can run in any order.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The start is first held inside the picture, then the size is cut to what remains. For x 1900 and
// width 500 in 1920 columns, 1920 - 1900 leaves 20. A start of 5000 is pulled back to 1919, so at
// least one column is left.
TEST(ClampSelection, Table) {
  struct Case {
    SelectionCoords in;
    std::uint32_t w, h;
    PixelRect out;
  };
  // The rows with 4294967295 guard against adding start and size in 32 bits: 4294967295 + 1 would
  // wrap to 0 and look as if it fitted.
  const Case cases[] = {
      {{100, 50, 300, 200}, 1920, 1080, {100, 50, 300, 200}},
      {{1900, 1000, 500, 500}, 1920, 1080, {1900, 1000, 20, 80}},  // cut at both edges
      {{5000, 10, 30, 40}, 1920, 1080, {1919, 10, 1, 40}},         // starts past the right edge
      {{10, 9000, 30, 40}, 1920, 1080, {10, 1079, 30, 1}},         // starts past the bottom
      {{0, 0, 4294967295u, 4294967295u}, 1920, 1080, {0, 0, 1920, 1080}},
      {{4294967295u, 4294967295u, 1, 1}, 1920, 1080, {1919, 1079, 1, 1}},
      {{3, 3, 5, 5}, 0, 0, {0, 0, 0, 0}},  // an empty picture leaves nothing to copy
  };
  for (const auto& c : cases) {
    auto r = clamp_selection(c.in, c.w, c.h);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(*r, c.out) << c.in.x << "," << c.in.y << " " << c.in.width << "x" << c.in.height;
  }
}

// A zero in either dimension is an error, unlike a selection outside the picture, which is moved
// to the nearest edge. The message is compared exactly because the crop command passes it on to
// the page unchanged.
TEST(ClampSelection, ZeroSizeIsRefused) {
  for (SelectionCoords c : {SelectionCoords{1, 1, 0, 10}, SelectionCoords{1, 1, 10, 0}, SelectionCoords{0, 0, 0, 0}}) {
    auto r = clamp_selection(c, 1920, 1080);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "Invalid selection dimensions");
  }
}

CaptureMonitor mon(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) { return {x, y, w, h, false, ""}; }

// The monitor with the largest shared area wins. Only when no monitor shares any area does the
// distance between centres decide, and in both steps a tie goes to the earlier entry.
TEST(ChooseTargetMonitor, Table) {
  const std::vector<CaptureMonitor> side_by_side = {mon(0, 0, 1920, 1080), mon(1920, 0, 1920, 1080)};
  const std::vector<CaptureMonitor> left_of_a = {mon(0, 0, 1920, 1080), mon(-1920, 0, 1920, 1080)};
  struct Case {
    const char* name;
    ScreenRect window;
    const std::vector<CaptureMonitor>* monitors;
    std::optional<std::size_t> expected;
  };
  // In the first row the window spans x 1000 to 3000, so 920 columns lie on the first monitor and
  // 1080 on the second. From 1420 to 2420 it is 500 each, and index 0 wins. In the third row the
  // window's centre is (-500, -800), 460 columns from the left monitor's centre and 1460 from the
  // other's.
  const Case cases[] = {
      {"larger overlap wins", make_screen_rect(1000, 100, 2000, 500), &side_by_side, 1},
      {"equal overlap: first listed", make_screen_rect(1420, 100, 1000, 500), &side_by_side, 0},
      {"no overlap: nearest centre", make_screen_rect(-600, -900, 200, 200), &left_of_a, 1},
      {"zero size window: nearest centre", make_screen_rect(100, 100, 0, 0), &side_by_side, 0},
      {"equal distance: first listed", make_screen_rect(1920, -5000, 0, 0), &side_by_side, 0},
      {"inside the second", make_screen_rect(2000, 10, 100, 100), &side_by_side, 1},
      {"far away at the limits", make_screen_rect(kMax, kMax, 10, 10), &side_by_side, 1},
      {"far away negative", make_screen_rect(std::numeric_limits<std::int32_t>::min(), 0, 10, 10), &left_of_a, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_target_monitor(c.window, *c.monitors), c.expected) << c.name;
  // An empty list gives no index at all, so a caller has to handle that before it indexes the
  // monitors.
  EXPECT_EQ(choose_target_monitor(make_screen_rect(0, 0, 10, 10), {}), std::nullopt);
}

TEST(ChooseTargetMonitor, HugeOverlapDoesNotWrap) {
  // 2^31-1 squared needs the full 64 bits.
  const std::vector<CaptureMonitor> monitors = {mon(0, 0, 1, 1), mon(0, 0, 4294967295u, 4294967295u)};
  // Cut to 32 bits, (2^31 - 1) squared would be 1, the same as the overlap with the 1x1 monitor.
  // The tie would then go to index 0, so expecting 1 proves that the area is kept in full.
  EXPECT_EQ(choose_target_monitor(make_screen_rect(0, 0, 4294967295u, 4294967295u), monitors), 1u);
}

// The fields are left, top, right, bottom and the centre's x and y. The centre is the start plus
// half the size with integer division, so 10 + 100 / 2 = 60 and a height of 101 gives 50.
TEST(ScreenRect, HeldAtInt32Max) {
  EXPECT_EQ(make_screen_rect(10, 20, 100, 50), (ScreenRect{10, 20, 110, 70, 60, 45}));
  // Right edge and centre are each held at the limit: kMax - 5 + 50 is past it, so the centre
  // becomes kMax and not the middle of the shortened rectangle.
  EXPECT_EQ(make_screen_rect(kMax - 5, 0, 100, 101), (ScreenRect{kMax - 5, 0, kMax, 101, kMax, 50}));
  // The size is held at kMax before it is halved, which is why the centre is kMax / 2. Halving the
  // 64-bit width first would still exceed the limit and give kMax.
  EXPECT_EQ(make_screen_rect(0, 0, std::numeric_limits<std::uint64_t>::max(), 3),
            (ScreenRect{0, 0, kMax, 3, kMax / 2, 1}));
  EXPECT_EQ(monitor_rect(mon(-1920, 0, 1920, 1080)), (ScreenRect{-1920, 0, 0, 1080, -960, 540}));
}

shell::Monitor layout_monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale = 1.0) {
  shell::Monitor m;
  m.position = {x, y};
  m.size = {w, h};
  m.scale_factor = scale;
  return m;
}

// Position and size are used only as a pair. If either is unknown, the whole rectangle comes from
// a monitor, the current one first and then the primary, so half of a window's geometry is never
// mixed with a monitor's.
TEST(WindowRect, FromGeometryOrFallbacks) {
  const shell::Monitor current = layout_monitor(1920, 0, 1920, 1080);
  const shell::Monitor primary = layout_monitor(0, 0, 2560, 1440);
  const Error fail = make_error("no");
  struct Case {
    const char* name;
    WindowAnswers answers;
    ScreenRect expected;
  };
  std::vector<Case> cases;
  {
    WindowAnswers a;
    a.outer_position = shell::PhysicalPosition{1000, 100};
    a.outer_size = shell::PhysicalSize{2000, 500};
    cases.push_back({"own geometry", a, make_screen_rect(1000, 100, 2000, 500)});
  }
  {
    WindowAnswers a;
    a.current_monitor = std::optional<shell::Monitor>(current);
    a.outer_position = fail;
    cases.push_back({"position unknown: current monitor", a, make_screen_rect(1920, 0, 1920, 1080)});
  }
  {
    WindowAnswers a;
    a.current_monitor = fail;
    a.primary_monitor = std::optional<shell::Monitor>(primary);
    a.outer_size = fail;
    cases.push_back({"size unknown, no current: primary", a, make_screen_rect(0, 0, 2560, 1440)});
  }
  {
    WindowAnswers a;
    // Here the query succeeds but names no monitor. That has to lead to the primary one just as a
    // failed query does, so both the error and the empty optional must be checked.
    a.current_monitor = std::optional<shell::Monitor>{};
    a.primary_monitor = std::optional<shell::Monitor>(primary);
    a.outer_size = fail;
    cases.push_back({"current names none: primary", a, make_screen_rect(0, 0, 2560, 1440)});
  }
  {
    WindowAnswers a;
    a.current_monitor = fail;
    a.primary_monitor = fail;
    a.outer_position = fail;
    // With no source left the result is an all-zero rectangle and not an error. Having no area, it
    // makes choose_target_monitor fall to the nearest centre, so a capture can still go on.
    cases.push_back({"nothing known: zero", a, ScreenRect{}});
  }
  for (const auto& c : cases) EXPECT_EQ(window_rect(c.answers), c.expected) << c.name;
}

// Logical values are the layout's physical ones divided by its scale: 1920 / 1.25 = 1536, 2560 /
// 1.25 = 2048 and 1440 / 1.25 = 1152. The position field stays in physical pixels, so it must not
// be divided.
TEST(OverlayGeometry, ScaledLayoutAndFallback) {
  const CaptureMonitor capture{1920, 0, 2560, 1440, false, ""};
  const shell::Monitor scaled = layout_monitor(1920, 0, 2560, 1440, 1.25);
  auto g = overlay_geometry(capture, &scaled);
  EXPECT_DOUBLE_EQ(g.x, 1536);
  EXPECT_DOUBLE_EQ(g.y, 0);
  EXPECT_DOUBLE_EQ(g.width, 2048);
  EXPECT_DOUBLE_EQ(g.height, 1152);
  EXPECT_EQ(g.position, (shell::PhysicalPosition{1920, 0}));

  // This layout entry differs from the capture monitor in place and size, which shows that the
  // layout wins whenever there is one: -3840 / 2 = -1920 and 3840 / 2 = 1920.
  const shell::Monitor doubled = layout_monitor(-3840, -2160, 3840, 2160, 2.0);
  g = overlay_geometry(capture, &doubled);
  EXPECT_DOUBLE_EQ(g.x, -1920);
  EXPECT_DOUBLE_EQ(g.y, -1080);
  EXPECT_DOUBLE_EQ(g.width, 1920);
  EXPECT_DOUBLE_EQ(g.height, 1080);

  const shell::Monitor broken = layout_monitor(100, 0, 800, 600, 0.0);  // a scale of 0 counts as 1
  g = overlay_geometry(capture, &broken);
  EXPECT_DOUBLE_EQ(g.width, 800);

  g = overlay_geometry(capture, nullptr);  // no layout entry: capture values as logical
  EXPECT_DOUBLE_EQ(g.x, 1920);
  EXPECT_DOUBLE_EQ(g.width, 2560);
  EXPECT_DOUBLE_EQ(g.height, 1440);
  EXPECT_EQ(g.position, (shell::PhysicalPosition{1920, 0}));
}

// A selection may come as an object, where unknown keys are ignored, or as an array of exactly
// four numbers in the order x, y, width, height.
TEST(SelectionCoordsDecoding, ObjectArrayAndRefusals) {
  auto decode = [](const char* text) { return shell::decode_as<SelectionCoords>(Json::parse(text)); };
  auto object = decode(R"({"x": 1, "y": 2, "width": 3, "height": 4, "extra": true})");
  ASSERT_TRUE(object) << object.message();
  EXPECT_EQ(object->x, 1u);
  EXPECT_EQ(object->height, 4u);
  auto array = decode("[10, 20, 30, 40]");
  ASSERT_TRUE(array) << array.message();
  EXPECT_EQ(array->x, 10u);
  EXPECT_EQ(array->y, 20u);
  EXPECT_EQ(array->width, 30u);
  EXPECT_EQ(array->height, 40u);
  EXPECT_TRUE(decode(R"({"x": 0, "y": 0, "width": 4294967295, "height": 1})"));

  // The values must be whole numbers that fit 32 unsigned bits: 4294967295 is accepted above,
  // while 4294967296, -1, 12.5 and the string "1" are refused and not converted.
  const char* refused[] = {R"({"x": 1, "y": 2, "width": 3})",
                           R"({"y": 2, "width": 3, "height": 4})",
                           "[1, 2, 3]",
                           "[1, 2, 3, 4, 5]",
                           R"({"x": 12.5, "y": 2, "width": 3, "height": 4})",
                           R"({"x": -1, "y": 2, "width": 3, "height": 4})",
                           R"({"x": "1", "y": 2, "width": 3, "height": 4})",
                           R"({"x": 4294967296, "y": 2, "width": 3, "height": 4})",
                           "null",
                           "7"};
  for (const char* text : refused) EXPECT_FALSE(decode(text)) << text;
  EXPECT_EQ(decode(R"({"x": 1, "y": 2, "width": 3})").message(), "missing field `height`");
  // Three fields are missing here and only x is named, so the fields are checked in their declared
  // order and the first gap ends the decoding.
  EXPECT_EQ(decode(R"({"width": 3})").message(), "missing field `x`");
  EXPECT_NE(decode("[1, 2, 3]").message().find("struct SelectionCoords with 4 elements"), std::string::npos);

  // Through the command's argument reader: the bridge text names the key.
  shell::Payload payload;
  payload.body = Json::parse(R"({"coords": {"x": 1, "y": 2, "width": 3}, "monitorIndex": 0})");
  auto r = shell::Args(payload, "capture_selected_area").required<SelectionCoords>("coords");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "invalid args `coords` for command `capture_selected_area`: missing field `height`");
}

CapturedImage picture(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba) { return {w, h, std::move(rgba)}; }

// The factor is the smallest whole number that makes both sides fit, with a partial block counted
// as a column or row of its own. Each channel, alpha included, is averaged separately.
TEST(ShrinkToFit, WholeFactorsAndRoundedMeansOfTheBlocks) {
  struct Row {
    const char* name;
    CapturedImage in;
    std::uint32_t max_w, max_h;
    CapturedImage out;
  };
  // In the second row the blue values add up to 510, and 510 / 4 = 127.5 rounds up to 128. In the
  // third, (10 + 20) / 2 = 15, while the last block holds one pixel and is divided by 1, so it
  // stays 90. In the fourth, 14 / 4 = 3.5 gives 4.
  const Row rows[] = {
      {"fits: unchanged", picture(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), 2, 1, picture(2, 1, {1, 2, 3, 4, 5, 6, 7, 8})},
      {"halved, means rounded half up", picture(2, 2, {0, 10, 255, 255, 1, 10, 255, 255, 0, 11, 0, 255, 0, 10, 0, 255}), 1, 1,
       picture(1, 1, {0, 10, 128, 255})},
      // Three columns into a box two wide: factor 2, the last block one column wide.
      {"edge block takes what is there", picture(3, 1, {10, 0, 0, 0, 20, 0, 0, 0, 90, 0, 0, 0}), 2, 1,
       picture(2, 1, {15, 0, 0, 0, 90, 0, 0, 0})},
      {"the taller side decides", picture(1, 4, {4, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}), 10, 1,
       picture(1, 1, {4, 0, 0, 0})},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = shrink_to_fit(r.in, r.max_w, r.max_h);
    EXPECT_EQ(got.width, r.out.width);
    EXPECT_EQ(got.height, r.out.height);
    EXPECT_EQ(got.rgba, r.out.rgba);
  }
  // A 4K screen fits the preview box at a sixth, a 1080p one at a third.
  EXPECT_EQ(shrink_to_fit(CapturedImage{3840, 2160, std::vector<std::uint8_t>(3840 * 2160 * 4)}).width, 640u);
  EXPECT_EQ(shrink_to_fit(CapturedImage{1920, 1080, std::vector<std::uint8_t>(1920 * 1080 * 4)}).height, 360u);
}

// The picture is 37 columns wide and the crop 20, so a mix-up of the two row lengths shows at
// once. The crop's first pixel is the source pixel at column 5, row 3, byte (3 * 37 + 5) * 4 =
// 464.
TEST(Png, CropRoundTripsEveryPixel) {
  const CapturedImage image = test::gradient_image(37, 23);
  for (auto options : {kScreenshotPng, kBackdropPng, PngOptions{2, PngFilter::up}, PngOptions{3, PngFilter::none}}) {
    const PixelRect rect{5, 3, 20, 17};
    auto png = encode_png(image, rect, options);
    ASSERT_TRUE(png) << png.message();
    auto decoded = test::decode_png(*png);
    ASSERT_TRUE(decoded) << decoded.message();
    ASSERT_EQ(decoded->width, 20u);
    ASSERT_EQ(decoded->height, 17u);
    for (std::uint32_t y = 0; y < rect.height; ++y)
      for (std::uint32_t x = 0; x < rect.width; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(decoded->rgba[(y * rect.width + x) * 4 + c], image.rgba[((y + 3) * 37 + x + 5) * 4 + c]);
  }
}

TEST(Png, NoisyAndNarrowPicturesRoundTrip) {
  // Noise does not compress: the output outgrows its first guess, and the rows reach
  // deflate in several batches. A one-pixel column exercises the short-row paths.
  CapturedImage noise{1000, 400, std::vector<std::uint8_t>(1000u * 400u * 4u)};
  std::uint32_t seed = 12345;
  // A fixed seed makes a failure repeatable. The top byte of each step is used because the low
  // bits of such a generator repeat after short periods.
  for (auto& b : noise.rgba) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  const CapturedImage column = test::gradient_image(1, 300);
  const CapturedImage* const images[] = {&noise, &column};
  for (const CapturedImage* image : images)
    for (auto filter : {PngFilter::none, PngFilter::sub, PngFilter::up})
      for (int level : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(image->width) + " level " + std::to_string(level) + " filter " +
                     std::to_string(static_cast<int>(filter)));
        auto png = encode_png(*image, PngOptions{level, filter});
        ASSERT_TRUE(png) << png.message();
        auto decoded = test::decode_png(*png);
        ASSERT_TRUE(decoded) << decoded.message();
        ASSERT_EQ(decoded->width, image->width);
        ASSERT_EQ(decoded->height, image->height);
        // Comparing inside ASSERT_TRUE keeps the pixel data out of the failure text; the trace
        // above already names the picture, level and filter.
        ASSERT_TRUE(decoded->rgba == image->rgba);
      }
  // Levels 0 to 3 are encoded in these tests; 4 is refused and not lowered to 3.
  EXPECT_FALSE(encode_png(column, PngOptions{4, PngFilter::sub}));
}

TEST(Png, BandsDeflatedApartMakeOnePicture) {
  // Bands of unequal height, one per row, more bands asked for than rows, a crop whose
  // first band filters against the rows above the crop, and the automatic choice on a
  // picture large enough for several.
  CapturedImage noise{700, 900, std::vector<std::uint8_t>(700u * 900u * 4u)};
  std::uint32_t seed = 99;
  for (std::size_t i = 0; i < noise.rgba.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // The column part reaches 699 / 3 = 233 and the noise adds at most 7, so the sum of 240 fits a
    // byte without wrapping.
    noise.rgba[i] = static_cast<std::uint8_t>((i / 4 % 700) / 3 + (seed >> 29));  // gradient and noise
  }
  struct Case {
    PixelRect rect;
    unsigned bands;
    PngFilter filter;
  } cases[] = {
      {{0, 0, 700, 900}, 3, PngFilter::sub},  {{0, 0, 700, 900}, 7, PngFilter::up},
      {{0, 0, 700, 5}, 5, PngFilter::up},     {{0, 0, 700, 2}, 8, PngFilter::none},
      {{13, 101, 250, 333}, 4, PngFilter::up}, {{0, 0, 700, 900}, 0, PngFilter::sub},
  };
  // The bands deflated side by side on a blocking pool, as in the application.
  shell::Runtime runtime(1, 3);
  // The encoder sees only a callable that runs numbered parts. It holds the runtime by reference,
  // so the runtime has to be declared first and outlive it.
  const PartRunner pool = [&](unsigned count, const std::function<void(unsigned)>& part) {
    runtime.run_parts(count, part);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rect.height) + " rows in " + std::to_string(c.bands) + " bands");
    auto png = encode_png(noise, c.rect, PngOptions{1, c.filter, c.bands}, pool);
    ASSERT_TRUE(png) << png.message();
    // The same file whoever deflates the bands.
    EXPECT_EQ(encode_png(noise, c.rect, PngOptions{1, c.filter, c.bands}).value_or(""), *png);
    auto decoded = test::decode_png(*png);  // inflate checks the joined Adler-32 too
    ASSERT_TRUE(decoded) << decoded.message();
    ASSERT_EQ(decoded->width, c.rect.width);
    ASSERT_EQ(decoded->height, c.rect.height);
    // Rows are compared in the crop's own coordinates against a source that is 700 wide. For the
    // crop at (13, 101), row 0 starts at byte (101 * 700 + 13) * 4 = 282852.
    for (std::uint32_t y = 0; y < c.rect.height; ++y)
      ASSERT_EQ(0, std::memcmp(&decoded->rgba[std::size_t{y} * c.rect.width * 4],
                               &noise.rgba[(std::size_t{y + c.rect.y} * 700 + c.rect.x) * 4], c.rect.width * 4))
          << "row " << y;
  }
}

// The held picture and the text of the same screen are two encodings: the same pixels
// must give the same file, whatever was encoded before on the same threads or beside it.
TEST(Png, SamePixelsGiveTheSameBytes) {
  // The seed is taken by value, so equal arguments give equal pictures. Every fourth byte is alpha
  // and is set to 255, as for an opaque screen.
  auto noisy = [](std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    CapturedImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      image.rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i / 4 % width) / 8 + (seed >> 27));
    }
    return image;
  };
  const CapturedImage screen = noisy(1920, 1080, 3);
  const CapturedImage other = noisy(1280, 700, 8);
  const auto reference = encode_png(screen, kScreenshotPng);
  ASSERT_TRUE(reference) << reference.message();
  // A picture of another size is encoded before each repeat, so anything an encoder kept from it
  // on this thread would change the bytes and show here.
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(encode_png(other, kScreenshotPng));
    EXPECT_EQ(*encode_png(screen, kScreenshotPng), *reference) << "round " << round;
  }
  // The strings exist before the threads start, and each thread writes only its own element. No
  // lock is needed as long as the vector is not resized meanwhile.
  std::vector<std::string> beside(4);
  {
    // The inner scope matters: a jthread joins when it is destroyed, so all four results are
    // complete before they are read below.
    std::vector<std::jthread> threads;
    for (auto& out : beside)
      threads.emplace_back([&] {
        ASSERT_TRUE(encode_png(other, kScreenshotPng));
        out = *encode_png(screen, kScreenshotPng);
      });
  }
  for (const auto& out : beside) EXPECT_EQ(out, *reference);
}

// The rectangle must lie wholly inside the picture: 2 + 3 = 5 exceeds the 4 columns. The encoder
// does no clamping itself, so callers clamp first. An empty picture, which clamp_selection lets
// through as a zero rectangle, is stopped here.
TEST(Png, RefusesEmptyAndOutOfRange) {
  const CapturedImage image = test::gradient_image(4, 4);
  EXPECT_FALSE(encode_png(image, PixelRect{0, 0, 0, 4}));
  EXPECT_FALSE(encode_png(image, PixelRect{2, 0, 3, 4}));
  EXPECT_FALSE(encode_png(CapturedImage{}, PixelRect{0, 0, 0, 0}));
}

// A path holds the generation and then the monitor index. parse_path must match the whole text, so
// extra characters, a sign or a further segment make it fail.
TEST(Backdrops, PathsAndGenerations) {
  EXPECT_EQ(Backdrops::path(3, 1), "/capture/3/1.png");
  EXPECT_EQ(Backdrops::parse_path("/capture/3/1.png"), std::make_pair(std::uint64_t{3}, std::uint32_t{1}));
  for (const char* bad :
       {"/capture/3/1.jpg", "/capture/1.png", "/capture//1.png", "/capture/3/.png", "/capture/x/1.png",
        "/capture/3/1x.png", "/capture/-1/1.png", "/other/3/1.png", "/capture/3/1/2.png"})
    EXPECT_FALSE(Backdrops::parse_path(bad)) << bad;
  Backdrops b;
  const auto g1 = b.replace({{0, std::make_shared<const std::string>("a")}});
  EXPECT_EQ(*b.find(g1, 0), "a");
  EXPECT_EQ(b.find(g1, 1), nullptr);
  // Monitor 0 is present in both sets, so only the new generation keeps an old path from reaching
  // the new picture.
  const auto g2 = b.replace({{0, std::make_shared<const std::string>("b")}});
  EXPECT_NE(g1, g2);
  EXPECT_EQ(b.find(g1, 0), nullptr);  // an old window's URL no longer resolves
  b.clear();
  EXPECT_EQ(b.find(g2, 0), nullptr);
}

}  // namespace
}  // namespace halvora::capture
