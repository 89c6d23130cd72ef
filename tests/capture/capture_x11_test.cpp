// Grabs of the real screen: a private Xvfb, 3840x1080, split into monitors LEFT
// (0,0) and RIGHT (1920,0, primary), each painted its own colour with a marker.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "capture/capture_commands.hpp"
#include "capture/image_codec.hpp"
#include "capture/screen_capturer.hpp"
#include "capture_test_support.hpp"
#include "shell/platform/x11/screen_grabber.hpp"

namespace halvora::capture {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kLeft{200, 30, 40};
constexpr Rgb kRight{20, 180, 60};
constexpr Rgb kMarker{250, 250, 250};

// Paints the root window directly; nothing else maps a window on this display.
class PaintedScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh";
    conn_ = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(conn_), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    fill(screen->root, kLeft, 0, 0, 1920, 1080);
    fill(screen->root, kRight, 1920, 0, 1920, 1080);
    fill(screen->root, kMarker, 100, 50, 10, 10);                                 // LEFT local (100, 50)
    fill(screen->root, kMarker, 1920 + 300, 700, 20, 5);                          // RIGHT local (300, 700)
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));  // a round trip: all drawn
  }
  static void TearDownTestSuite() {
    if (conn_) xcb_disconnect(conn_);
  }
  static void fill(xcb_window_t root, Rgb c, std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h) {
    const xcb_gcontext_t gc = xcb_generate_id(conn_);
    const std::uint32_t pixel = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    xcb_create_gc(conn_, gc, root, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t rect{x, y, w, h};
    xcb_poly_fill_rectangle(conn_, root, gc, 1, &rect);
    xcb_free_gc(conn_, gc);
  }
  static void expect_pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y,
                           Rgb c, std::uint8_t alpha = 255) {
    const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    EXPECT_EQ(p[0], c.r) << x << "," << y;
    EXPECT_EQ(p[1], c.g) << x << "," << y;
    EXPECT_EQ(p[2], c.b) << x << "," << y;
    EXPECT_EQ(p[3], alpha) << x << "," << y;
  }
  static inline xcb_connection_t* conn_ = nullptr;
};

TEST_F(PaintedScreen, MonitorListFromRandR) {
  shell::x11::ScreenGrabber grabber;
  auto list = grabber.monitors();
  ASSERT_TRUE(list) << list.message();
  ASSERT_EQ(list->size(), 2u);
  for (const auto& m : *list) {
    if (m.name == "LEFT") {
      EXPECT_EQ(m.position, (shell::PhysicalPosition{0, 0}));
      EXPECT_FALSE(m.primary);
    } else {
      EXPECT_EQ(m.name, "RIGHT");
      EXPECT_EQ(m.position, (shell::PhysicalPosition{1920, 0}));
      EXPECT_TRUE(m.primary);
    }
    EXPECT_EQ(m.size, (shell::PhysicalSize{1920, 1080}));
  }
}

TEST_F(PaintedScreen, EachMonitorHasItsOwnPixels) {
  auto capturer = make_x11_capturer();
  auto list = capturer->monitors();
  ASSERT_TRUE(list) << list.message();
  for (const auto& m : *list) {
    SCOPED_TRACE(m.name);
    auto image = capturer->capture(m);
    ASSERT_TRUE(image) << image.message();
    ASSERT_EQ(image->width, 1920u);
    ASSERT_EQ(image->height, 1080u);
    ASSERT_EQ(image->rgba.size(), 1920u * 1080u * 4u);
    const bool left = m.name == "LEFT";
    const Rgb colour = left ? kLeft : kRight;
    for (auto [x, y] : {std::pair{0u, 0u}, {1919u, 0u}, {0u, 1079u}, {1919u, 1079u}, {960u, 540u}})
      expect_pixel(image->rgba, 1920, x, y, colour);
    if (left) {
      expect_pixel(image->rgba, 1920, 100, 50, kMarker);
      expect_pixel(image->rgba, 1920, 109, 59, kMarker);
      expect_pixel(image->rgba, 1920, 110, 60, kLeft);
    } else {
      expect_pixel(image->rgba, 1920, 300, 700, kMarker);
      expect_pixel(image->rgba, 1920, 319, 704, kMarker);
      expect_pixel(image->rgba, 1920, 299, 700, kRight);
    }
  }
}

TEST_F(PaintedScreen, SharedMemoryGrab) {
  shell::x11::ScreenGrabber grabber;
  auto picture = grabber.grab({1920, 0}, {1920, 1080});
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_TRUE(grabber.used_shared_memory());
  expect_pixel(picture->rgba, 1920, 5, 5, kRight);
}

TEST_F(PaintedScreen, ReusedBuffersAndSegmentGiveFreshPixels) {
  shell::x11::ScreenGrabber grabber;
  // Grabs of different sizes on one connection share one segment; a reused buffer full
  // of stale bytes is overwritten everywhere, the clipped margin included.
  auto big = grabber.grab({0, 0}, {3840, 1080});
  ASSERT_TRUE(big) << big.message();
  expect_pixel(big->rgba, 3840, 2000, 10, kRight);
  std::vector<std::uint8_t> stale(std::size_t{1920} * 1080 * 4, 0x55);
  const std::uint8_t* memory = stale.data();
  auto left = grabber.grab({0, 0}, {1920, 1080}, std::move(stale));
  ASSERT_TRUE(left) << left.message();
  EXPECT_TRUE(grabber.used_shared_memory());
  EXPECT_EQ(left->rgba.data(), memory);
  expect_pixel(left->rgba, 1920, 100, 50, kMarker);
  expect_pixel(left->rgba, 1920, 1919, 1079, kLeft);
  auto edge = grabber.grab({3830, 1070}, {20, 20}, std::move(left->rgba));
  ASSERT_TRUE(edge) << edge.message();
  ASSERT_EQ(edge->rgba.size(), 20u * 20u * 4u);
  expect_pixel(edge->rgba, 20, 9, 9, kRight);
  expect_pixel(edge->rgba, 20, 10, 0, {0, 0, 0});
  expect_pixel(edge->rgba, 20, 19, 19, {0, 0, 0});
  expect_pixel(edge->rgba, 20, 0, 10, {0, 0, 0});
  // Odd widths take the per-pixel tail of each row.
  auto odd = grabber.grab({1920 + 297, 699}, {7, 3});
  ASSERT_TRUE(odd) << odd.message();
  expect_pixel(odd->rgba, 7, 2, 0, kRight);
  expect_pixel(odd->rgba, 7, 3, 1, kMarker);
  expect_pixel(odd->rgba, 7, 6, 2, kMarker);
}

TEST_F(PaintedScreen, AreasBeyondTheScreen) {
  shell::x11::ScreenGrabber grabber;
  // Half off the right and bottom edges: the outside part is opaque black.
  auto picture = grabber.grab({3800, 1000}, {100, 100});
  ASSERT_TRUE(picture) << picture.message();
  ASSERT_EQ(picture->width, 100u);
  ASSERT_EQ(picture->height, 100u);
  expect_pixel(picture->rgba, 100, 0, 0, kRight);
  expect_pixel(picture->rgba, 100, 39, 79, kRight);
  expect_pixel(picture->rgba, 100, 40, 0, {0, 0, 0});
  expect_pixel(picture->rgba, 100, 0, 80, {0, 0, 0});
  // Across the top-left corner.
  picture = grabber.grab({-10, -10}, {20, 20});
  ASSERT_TRUE(picture) << picture.message();
  expect_pixel(picture->rgba, 20, 0, 0, {0, 0, 0});
  expect_pixel(picture->rgba, 20, 10, 10, kLeft);

  auto outside = grabber.grab({5000, 0}, {10, 10});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.message(), "The capture area lies outside the screen");
  EXPECT_FALSE(grabber.grab({0, 0}, {0, 10}));
}

TEST_F(PaintedScreen, NoDisplay) {
  shell::x11::ScreenGrabber grabber(":9999");
  auto list = grabber.monitors();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.message(), "Cannot open the X display");
}

TEST(ZPixmapConversion, MaskTable) {
  struct Case {
    std::uint32_t word, red, green, blue;
    Rgb expected;
  };
  const Case cases[] = {
      {0x00112233, 0xff0000, 0xff00, 0xff, {0x11, 0x22, 0x33}},
      {0x00332211, 0xff, 0xff00, 0xff0000, {0x11, 0x22, 0x33}},  // BGR order
      {0x3ff00000, 0x3ff00000, 0xffc00, 0x3ff, {255, 0, 0}},     // 10-bit channels
      {0x000ffc00, 0x3ff00000, 0xffc00, 0x3ff, {0, 255, 0}},
      {0x0000001f, 0xf800, 0x7e0, 0x1f, {0, 0, 255}},  // 5-6-5 in a 32-bit word
  };
  for (const auto& c : cases) {
    std::uint8_t src[4];
    std::memcpy(src, &c.word, 4);
    std::uint8_t dst[4] = {};
    shell::x11::zpixmap32_to_rgba(src, 4, 1, 1, c.red, c.green, c.blue, dst, 4);
    EXPECT_EQ(dst[0], c.expected.r) << std::hex << c.word;
    EXPECT_EQ(dst[1], c.expected.g) << std::hex << c.word;
    EXPECT_EQ(dst[2], c.expected.b) << std::hex << c.word;
    EXPECT_EQ(dst[3], 255);
  }
}

// Last in the file: it changes the screen, and the cases may share one display.
TEST(ScreenWithoutMonitors, WholeScreenHasItsSizeOfNow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb.sh";
  shell::x11::ScreenGrabber grabber;
  ASSERT_TRUE(grabber.monitors());  // connected while the screen was 3840x1080
  // With no monitor left, a smaller screen: RandR lists nothing, so the whole screen is one.
  // xrandr shrinks the screen by turning the output off, then fails to turn it on again
  // at the new size: its status says nothing, the root window's size does.
  ASSERT_EQ(std::system("xrandr --delmonitor RIGHT && xrandr --delmonitor LEFT"), 0);
  (void)std::system("xrandr --fb 1280x720 >/dev/null 2>&1");
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 1280);
  EXPECT_EQ(g->height, 720);
  free(g);
  xcb_disconnect(c);
  auto list = grabber.monitors();
  EXPECT_EQ(std::system("xrandr --fb 3840x1080 && "
                        "xrandr --setmonitor LEFT 1920/508x1080/286+0+0 screen && "
                        "xrandr --setmonitor '*RIGHT' 1920/508x1080/286+1920+0 none"),
            0);
  ASSERT_TRUE(list) << list.message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "screen");
  EXPECT_EQ((*list)[0].position, (shell::PhysicalPosition{0, 0}));
  EXPECT_EQ((*list)[0].size, (shell::PhysicalSize{1280, 720}));
}

}  // namespace
}  // namespace halvora::capture
