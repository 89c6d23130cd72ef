// The capture commands that take the monitor under the caller: as text or as a held picture.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "capture/preview.hpp"
#include "capture_commands_fixture.hpp"
#include "shell/base64.hpp"

namespace halvora::capture {
namespace {

using test::CaptureCommands;

TEST_F(CaptureCommands, CaptureToBase64TakesTheMonitorUnderTheCaller) {
  auto main = make_window("main", {2000, 100}, {800, 600});
  // A selection under way is neither read nor changed.
  ASSERT_TRUE(call("main", "start_screen_capture").ok);
  auto a = call("main", "capture_to_base64", Json{{"window", "ignored"}});
  ASSERT_TRUE(a.ok) << a.error;
  auto image = test::decode_base64_png(a.value.get<std::string>());
  ASSERT_TRUE(image) << image.message();
  EXPECT_EQ(image->width, 2560u);
  EXPECT_EQ(image->height, 1440u);
  EXPECT_EQ(image->rgba, capturer->pictures[1].rgba);
  EXPECT_TRUE(state->session->under_way());
  EXPECT_EQ(stored_pictures(), 2u);

  // Geometry unknown: the window's current monitor (the fake finds it by position).
  main->failures["outer_position"] = "unknown";
  main->position = {10, 10};
  a = call("main", "capture_to_base64");
  ASSERT_TRUE(a.ok) << a.error;
  image = test::decode_base64_png(a.value.get<std::string>());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1920u);
}

// The held picture is the PNG file the text would have carried; the page shows its preview.
TEST_F(CaptureCommands, CaptureToHeldKeepsWhatCaptureToBase64Answers) {
  make_window("main", {2000, 100}, {800, 600});
  auto text = call("main", "capture_to_base64");
  ASSERT_TRUE(text.ok) << text.error;
  auto held = call("main", "capture_to_held");
  ASSERT_TRUE(held.ok) << held.error;
  const std::string id = held.value["id"];
  auto png = app.held_images().find(id);
  ASSERT_TRUE(png);
  EXPECT_EQ(held.value["size"], shell::base64_encode(*png).size());
  // The same picture. Under load the bands deflated apart do not always give the same
  // bytes twice (seen in about one run in four at a load of 10), so pixels are compared.
  auto held_picture = test::decode_png(*png);
  auto text_picture = test::decode_base64_png(text.value.get<std::string>());
  ASSERT_TRUE(held_picture && text_picture);
  EXPECT_EQ(held_picture->rgba, text_picture->rgba);
  EXPECT_EQ(held_picture->rgba, capturer->pictures[1].rgba);
  auto preview = test::decode_png(*app.held_images().find_preview(id));
  ASSERT_TRUE(preview) << preview.message();
  EXPECT_EQ(preview->width, 640u);  // 2560 x 1440 shrunk four times
  EXPECT_EQ(preview->height, 360u);
  EXPECT_EQ(preview->rgba, shrink_to_fit(capturer->pictures[1]).rgba);

  EXPECT_TRUE(call("main", "release_held_image", Json{{"id", id}}).ok);
  EXPECT_EQ(app.held_images().find(id), nullptr);
  EXPECT_TRUE(call("main", "release_held_image", Json{{"id", id}}).ok);  // gone already: no error
  EXPECT_FALSE(call("main", "release_held_image", Json::object()).ok);
}

TEST_F(CaptureCommands, FirstFocusOfTheBarWarmsTheCapturerOnce) {
  make_window("main");
  make_window("dashboard");
  capture::warm_capture_on_focus(app, "main");
  auto* host = platform_->host();
  host->on_window_event("dashboard", shell::WindowEvent::focused);
  host->on_window_event("main", shell::WindowEvent::moved);
  host->on_window_event("main", shell::WindowEvent::focused);
  host->on_window_event("main", shell::WindowEvent::focused);
  auto recycled = [&] {
    std::lock_guard lock(capturer->mutex);
    return capturer->recycled;
  };
  for (int i = 0; i < 500 && recycled().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // One grab of the primary monitor, its memory handed back for the first screenshot.
  EXPECT_THAT(recycled(), ::testing::ElementsAre(2560u));
  std::lock_guard lock(capturer->mutex);
  EXPECT_EQ(capturer->captures, 1);
}

TEST_F(CaptureCommands, CaptureToBase64Failures) {
  make_window("main");
  struct Case {
    const char* name;
    std::function<void(FakeScreenCapturer&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"list", [](FakeScreenCapturer& c) { c.monitors_error = "gone"; }, "Failed to get monitors: gone"},
      {"empty", [](FakeScreenCapturer& c) { c.monitor_list.clear(); }, "No monitors found"},
      {"grab", [](FakeScreenCapturer& c) { c.capture_errors[0] = "denied"; }, "Failed to capture image: denied"},
      {"empty picture", [](FakeScreenCapturer& c) { c.pictures[0] = CapturedImage{}; },
       "Failed to encode to PNG: Invalid image dimensions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreenCapturer fresh;
    fresh.monitor_list = capturer->monitor_list;
    auto saved_pictures = capturer->pictures;
    c.arrange(*capturer);
    auto a = call("main", "capture_to_base64");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.error);
    c.arrange(*capturer);
    a = call("main", "capture_to_held");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.error);
    EXPECT_EQ(app.held_images().size(), 0u);
    capturer->monitors_error.reset();
    capturer->capture_errors.clear();
    capturer->monitor_list = fresh.monitor_list;
    capturer->pictures = saved_pictures;
  }
}

class ThrowingCapturer final : public ScreenCapturer {
 public:
  Result<std::vector<CaptureMonitor>> monitors() override {
    return std::vector<CaptureMonitor>{{0, 0, 8, 8, true, ""}};
  }
  Result<CapturedImage> capture(const CaptureMonitor&) override { throw std::runtime_error("grabber blew up"); }
};

TEST_F(CaptureCommands, AbnormalEndOfTheBlockingJob) {
  make_window("main");
  state->capturer = std::make_shared<ThrowingCapturer>();
  auto a = call("main", "capture_to_base64");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Task panicked: grabber blew up");
}

}  // namespace
}  // namespace halvora::capture
