// The capture commands' selection: a window on each monitor, the crop it delivers, and how it ends.
#include <gmock/gmock.h>

#include "capture_commands_fixture.hpp"
#include "support/log_capture.hpp"

namespace halvora::capture {
namespace {

using shell::fake::FakeWindow;
using test::CaptureCommands;

// The selection covers every monitor and takes the keyboard: a page starts it only right after
// the user's own action, once per action.
TEST_F(CaptureCommands, APageStartsASelectionOnlyRightAfterTheUsersOwnAction) {
  make_window("main");
  // With this off, a call from a page brings no user action along, so the start is judged only by
  // what note_user_action has recorded.
  user_asks = false;
  const char* refused =
      "Failed to start screen capture: a page may start it only right after a click, a key or a shortcut of Halvora";
  EXPECT_EQ(call("main", "start_screen_capture").error, refused);
  EXPECT_TRUE(overlay_labels().empty());
  EXPECT_FALSE(state->session->under_way());
  // The refusal comes before anything is stored or opened, so a refused page leaves no state to
  // clean up.
  EXPECT_EQ(stored_pictures(), 0u);

  // One recorded action pays for one start. The selection is closed before the second attempt, so
  // that refusal is due to the spent action and not to a selection still under way.
  app.note_user_action();
  ASSERT_TRUE(call("main", "start_screen_capture").ok);
  EXPECT_EQ(overlay_labels().size(), 2u);
  ASSERT_TRUE(call("main", "close_overlay_window").ok);
  EXPECT_EQ(call("main", "start_screen_capture").error, refused);
  EXPECT_TRUE(overlay_labels().empty());
}

TEST_F(CaptureCommands, StartOpensOneSelectionWindowPerMonitor) {
  make_window("main");
  auto a = call("main", "start_screen_capture");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(a.value.is_null());
  // The number in a label is the monitor's index in the capture list, the same index the page
  // sends back as monitorIndex when it asks for a crop.
  EXPECT_THAT(overlay_labels(), ::testing::ElementsAre("capture-overlay-0", "capture-overlay-1"));
  EXPECT_TRUE(state->session->under_way());
  EXPECT_EQ(stored_pictures(), 2u);

  auto w0 = platform_->fake_window("capture-overlay-0");
  auto w1 = platform_->fake_window("capture-overlay-1");
  for (const auto& w : {w0, w1}) {
    EXPECT_EQ(w->options.title, "Screen Capture");
    EXPECT_FALSE(w->options.decorations);
    EXPECT_TRUE(w->options.transparent);
    EXPECT_TRUE(w->options.always_on_top);
    EXPECT_TRUE(w->options.skip_taskbar);
    EXPECT_FALSE(w->options.resizable);
    EXPECT_FALSE(w->options.minimizable);
    EXPECT_FALSE(w->options.maximizable);
    EXPECT_FALSE(w->options.closable);
    // The options record how the window was created and w->visible its state now, so the pair of
    // checks proves that it was created hidden and shown later.
    EXPECT_FALSE(w->options.visible);  // shown only after the delay
    EXPECT_TRUE(w->options.focus);
    EXPECT_TRUE(w->visible);
    EXPECT_TRUE(w->always_on_top);
  }
  EXPECT_EQ(w0->position, (shell::PhysicalPosition{0, 0}));
  EXPECT_DOUBLE_EQ(w0->options.size.width, 1920);
  EXPECT_DOUBLE_EQ(w0->options.size.height, 1080);
  // Positions are physical pixels and sizes logical ones, so only the size is divided by the
  // monitor's scale: 1440 / 1.25 = 1152 below.
  EXPECT_EQ(w1->position, (shell::PhysicalPosition{1920, 0}));
  EXPECT_DOUBLE_EQ(w1->options.size.width, 2048);  // 2560 / 1.25
  EXPECT_DOUBLE_EQ(w1->options.size.height, 1152);
  EXPECT_THAT(w0->calls, ::testing::ElementsAre("show", "set_always_on_top"));
  // The primary monitor's window takes the focus and asks for attention, and takes the focus
  // again after the last one.
  EXPECT_THAT(w1->calls,
              ::testing::ElementsAre("show", "set_always_on_top", "set_focus", "request_user_attention", "set_focus"));

  // Each page finds the frozen picture of its monitor on the app origin.
  const std::string& url = w1->options.url;
  const std::string key = "?backdrop=";
  // This must hold before the path is cut out: npos plus the key's length would wrap to a small
  // offset and give a meaningless path.
  ASSERT_NE(url.find(key), std::string::npos) << url;
  EXPECT_EQ(url.rfind("/index.html", 0), 0u) << url;
  const std::string path = url.substr(url.find(key) + key.size());
  // The lookup goes through the same asset callback that the platform was given for its pages, so
  // it covers the path in the URL as well as the stored bytes.
  auto asset = platform_->options().assets(path);
  ASSERT_TRUE(asset) << path;
  EXPECT_EQ(asset->mime, "image/png");
  auto picture = test::decode_png(asset->bytes);
  ASSERT_TRUE(picture) << picture.message();
  EXPECT_EQ(picture->width, 2560u);
  EXPECT_EQ(picture->height, 1440u);
  // The backdrop has the capture's full resolution although the window is 2048 logical pixels
  // wide, so a crop in picture pixels matches what the page shows.
  EXPECT_EQ(picture->rgba, capturer->pictures[1].rgba);
}

TEST_F(CaptureCommands, CropDeliversTheSelectionAndEndsIt) {
  make_window("main");
  listen("main", "captured-selection");
  listen("main", "capture-closed");
  ASSERT_TRUE(call("main", "start_screen_capture").ok);
  // The path is read before the crop, because the crop destroys the window that holds the URL. It
  // is needed afterwards to show that the picture is no longer served.
  const std::string path =
      platform_->fake_window("capture-overlay-1")->options.url.substr(std::string("/index.html?backdrop=").size());

  auto a = crop("capture-overlay-1", Json{{"x", 100}, {"y", 50}, {"width", 300}, {"height", 200}}, 1);
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_TRUE(a.value.is_string());
  auto image = test::decode_base64_png(a.value.get<std::string>());
  ASSERT_TRUE(image) << image.message();
  ASSERT_EQ(image->width, 300u);
  ASSERT_EQ(image->height, 200u);
  const auto& source = capturer->pictures[1];
  // First, middle and last row and column are sampled. The first pixel comes from byte ((0 + 50) *
  // 2560 + 100) * 4 = 512400 of the source, so a wrong offset or row length shows.
  for (std::uint32_t y : {0u, 77u, 199u})
    for (std::uint32_t x : {0u, 150u, 299u})
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(image->rgba[(y * 300 + x) * 4 + c], source.rgba[((y + 50) * 2560 + x + 100) * 4 + c]);

  // The listener gets the very text the caller gets. A delivered crop is announced by this event
  // alone; capture-closed is left for selections that end without a picture.
  EXPECT_THAT(delivered("main", "captured-selection"), ::testing::ElementsAre(a.value));
  EXPECT_TRUE(delivered("main", "capture-closed").empty());
  EXPECT_TRUE(overlay_labels().empty());
  EXPECT_EQ(stored_pictures(), 0u);  // the other monitor's picture went too
  EXPECT_FALSE(state->session->under_way());
  EXPECT_FALSE(platform_->options().assets(path));

  // The crop dropped the pictures of all monitors, so a late request fails on the missing picture,
  // even for a monitor that was never cropped.
  auto again = crop("main", Json::array({10, 20, 30, 40}), 0);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, "No captured image found for monitor 0");
}

TEST_F(CaptureCommands, CropIsClampedToThePicture) {
  // Captures and layout are both cut down to one monitor. Their counts must agree, or the start
  // would log a mismatch and fall back to capture dimensions.
  capturer->monitor_list = {{0, 0, 1920, 1080, true, "ONLY"}};
  capturer->pictures[0] = test::gradient_image(1920, 1080);
  platform_->monitor_list = {layout(0, 0, 1920, 1080, 1.0, true)};
  struct Case {
    Json coords;
    std::uint32_t w, h, x0, y0;
  };
  const Case cases[] = {
      {Json::array({1900, 1000, 500, 500}), 20, 80, 1900, 1000},
      {Json{{"x", 5000}, {"y", 0}, {"width", 10}, {"height", 10}}, 1, 10, 1919, 0},
  };
  for (const auto& c : cases) {
    // Each row needs its own start, because a successful crop ends the selection and drops its
    // picture.
    ASSERT_TRUE(call("main", "start_screen_capture").ok);
    auto a = crop("capture-overlay-0", c.coords, 0);
    ASSERT_TRUE(a.ok) << a.error;
    auto image = test::decode_base64_png(a.value.get<std::string>());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.w);
    EXPECT_EQ(image->height, c.h);
    // The crop's first pixel shows where it began. For the row starting at 5000 that is column
    // 1919 of row 0, byte 1919 * 4 = 7676 of the source.
    EXPECT_EQ(image->rgba[0], capturer->pictures[0].rgba[(c.y0 * 1920 + c.x0) * 4]);
  }
}

// A picture is given up only once a crop has succeeded. Any refusal, from the argument reader or
// from the clamp, must leave windows, pictures and session as they were, or the user could not
// drag again.
TEST_F(CaptureCommands, RefusedCropKeepsThePictureForAnotherDrag) {
  ASSERT_TRUE(call("main", "start_screen_capture").ok);
  struct Case {
    Json coords;
    // The index is kept as JSON so that a row can send -1, which an unsigned type could not hold.
    Json index;
    std::string error;
  };
  const Case cases[] = {
      {Json{{"x", 1}, {"y", 1}, {"width", 0}, {"height", 10}}, 1, "Invalid selection dimensions"},
      {Json::array({1, 1, 10, 0}), 0, "Invalid selection dimensions"},
      {Json::array({1, 1, 10, 10}), 7, "No captured image found for monitor 7"},
      {Json{{"x", 1}, {"y", 1}, {"width", 3}}, 0,
       "invalid args `coords` for command `capture_selected_area`: missing field `height`"},
      {Json::array({1, 1, 10, 10}), -1, ""},
      {Json::array({1, 1, 12.5, 10}), 0, ""},
  };
  for (const auto& c : cases) {
    auto a = crop("capture-overlay-1", c.coords, c.index);
    EXPECT_FALSE(a.ok) << c.coords.dump();
    // Rows without a text only need to be refused; their wording comes from the number decoding
    // and is not fixed here.
    if (!c.error.empty()) {
      EXPECT_EQ(a.error, c.error);
    }
    EXPECT_EQ(stored_pictures(), 2u) << c.coords.dump();
    EXPECT_EQ(overlay_labels().size(), 2u);
    EXPECT_TRUE(state->session->under_way());
  }
  EXPECT_NE(crop("x", Json::array({1, 1, 10, 10}), -1).error.find("monitorIndex"), std::string::npos);
  // After all those refusals a valid selection still succeeds, which shows that the kept picture
  // can really be used.
  auto a = crop("capture-overlay-1", Json::array({1, 1, 10, 10}), 1);
  EXPECT_TRUE(a.ok) << a.error;
}

TEST_F(CaptureCommands, SecondStartEndsTheSelectionAndStartsAfresh) {
  make_window("main");
  listen("main", "capture-closed");
  ASSERT_TRUE(call("main", "start_screen_capture").ok);
  // The old window is held here because the new selection reuses its label, and a later lookup by
  // label would find the new window.
  auto old_window = platform_->fake_window("capture-overlay-1");
  const int captures = capturer->captures;
  // Giving the second monitor another picture makes the two selections distinguishable: a red
  // value of 1 in the crop below can only come from the fresh grab.
  capturer->pictures[1] = solid_image(2560, 1440, 1, 2, 3);

  auto a = call("main", "start_screen_capture");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(delivered("main", "capture-closed").size(), 1u);
  EXPECT_TRUE(old_window->destroyed);
  EXPECT_EQ(capturer->captures, captures + 2);  // fresh pictures
  EXPECT_THAT(overlay_labels(), ::testing::ElementsAre("capture-overlay-0", "capture-overlay-1"));
  EXPECT_TRUE(state->session->under_way());
  EXPECT_EQ(stored_pictures(), 2u);

  auto crop_answer = crop("capture-overlay-1", Json::array({0, 0, 4, 4}), 1);
  ASSERT_TRUE(crop_answer.ok) << crop_answer.error;
  auto image = test::decode_base64_png(crop_answer.value.get<std::string>());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba[0], 1);
  // The count stays at the one event sent for the replaced selection, since a crop adds no
  // capture-closed of its own.
  EXPECT_EQ(delivered("main", "capture-closed").size(), 1u);
}

TEST_F(CaptureCommands, SelectionEndsWhenItsWindowsGoAnotherWay) {
  make_window("main");
  listen("main", "capture-closed");
  struct Route {
    const char* name;
    std::function<void(FakeWindow&)> end;
  };
  // Neither route passes through a capture command, so the session has to notice by itself that
  // its windows are gone.
  const Route routes[] = {
      {"window manager close", [](FakeWindow& w) { w.request_close(); }},
      {"page death", [](FakeWindow& w) { w.terminate_page(); }},
  };
  std::size_t closed = 0;
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    ASSERT_TRUE(call("main", "start_screen_capture").ok);
    route.end(*platform_->fake_window("capture-overlay-0"));
    // The window's end is handled by queued work, so the queue must be drained before the state is
    // checked.
    platform_->drain();
    EXPECT_THAT(overlay_labels(), ::testing::ElementsAre("capture-overlay-1"));
    EXPECT_TRUE(state->session->under_way());  // one window is left to select on
    EXPECT_EQ(stored_pictures(), 2u);

    route.end(*platform_->fake_window("capture-overlay-1"));
    platform_->drain();
    EXPECT_TRUE(overlay_labels().empty());
    EXPECT_FALSE(state->session->under_way());
    EXPECT_EQ(stored_pictures(), 0u);
    // Events pile up over the rows, so the expected total rises by one each time: 1 after the
    // first route, 2 after the second. Losing the first of the two windows sends nothing.
    EXPECT_EQ(delivered("main", "capture-closed").size(), ++closed);
  }
  // Nothing is left over: the next selection starts without a close of its own.
  ASSERT_TRUE(call("main", "start_screen_capture").ok);
  EXPECT_EQ(delivered("main", "capture-closed").size(), closed);
  EXPECT_EQ(overlay_labels().size(), 2u);
}

TEST_F(CaptureCommands, StartRacingACropKeepsItsOwnWindows) {
  make_window("main");
  // The order in which the two calls finish is not fixed, so several rounds give both orders a
  // chance to occur.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(call("main", "start_screen_capture").ok);
    // The crop covers the whole 2560 x 1440 picture, which gives the encoder work to do while the
    // start arrives. Its answer is not checked, because the start may already have taken the
    // picture away.
    auto cropped = call_later("capture-overlay-1", "capture_selected_area",
                              Json{{"coords", Json::array({0, 0, 2560, 1440})}, {"monitorIndex", 1}});
    auto started = call_later("main", "start_screen_capture");
    ASSERT_TRUE(platform_->drain_until([&] { return cropped->done() && started->done(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(started->answer().ok) << started->answer().error;
    // Whichever came first, the new selection is whole.
    EXPECT_TRUE(state->session->under_way());
    // Both selections use the same labels and indexes. A crop that finishes late must end only the
    // selection it began in, or it would remove the new windows and pictures.
    EXPECT_EQ(stored_pictures(), 2u);
    ASSERT_EQ(overlay_labels().size(), 2u);
    for (const auto& label : overlay_labels()) EXPECT_TRUE(platform_->fake_window(label)->visible) << label;
    // Closing here lets the next round begin with no selection under way, so its first start does
    // not have to end an old one.
    close_overlay_window(app);
    platform_->drain();
  }
}

TEST_F(CaptureCommands, CloseEndsTheSelectionAndTellsThePagesThroughMain) {
  // The window "main" is left out on purpose: the event goes out through it, so without it even a
  // listening dashboard hears nothing.
  make_window("dashboard");
  listen("dashboard", "capture-closed");
  ASSERT_TRUE(call("dashboard", "start_screen_capture").ok);
  auto a = call("capture-overlay-1", "close_overlay_window");
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.value.is_null());
  EXPECT_TRUE(overlay_labels().empty());
  EXPECT_EQ(stored_pictures(), 0u);
  EXPECT_FALSE(state->session->under_way());
  EXPECT_TRUE(delivered("dashboard", "capture-closed").empty());  // no window "main": nothing sent

  make_window("main");
  ASSERT_TRUE(call("dashboard", "close_overlay_window").ok);  // nothing under way: still announced
  // Exactly one event is expected, with a null payload: the earlier close, made while there was no
  // main window, is not delivered afterwards.
  EXPECT_THAT(delivered("dashboard", "capture-closed"), ::testing::ElementsAre(Json(nullptr)));
}

TEST_F(CaptureCommands, StartFailures) {
  make_window("main");
  struct Case {
    const char* name;
    std::function<void(CaptureCommands&)> arrange;
    std::string error;
    bool pictures_stored;
    std::size_t windows;
  };
  // In the capture row monitor 0 is grabbed before monitor 1 fails, yet nothing is stored, so
  // pictures are kept only once every grab has succeeded. Windows are created after that, which is
  // why the last row still finds two pictures.
  const Case cases[] = {
      {"monitor list", [](CaptureCommands& t) { t.capturer->monitors_error = "no screen"; },
       "Failed to get monitors: no screen", false, 0},
      {"no monitors", [](CaptureCommands& t) { t.capturer->monitor_list.clear(); }, "No monitors found", false, 0},
      {"layout", [](CaptureCommands& t) { t.platform_->monitors_error = Error{"no layout"}; },
       "Failed to get monitor layout: no layout", false, 0},
      {"capture", [](CaptureCommands& t) { t.capturer->capture_errors[1] = "grab failed"; },
       "Failed to capture monitor 1: grab failed", false, 0},
      {"window", [](CaptureCommands& t) { t.platform_->create_error = Error{"no window"}; },
       "Failed to create overlay window 0: no window", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One row clears the monitor list, so it is copied first and put back below. The fixture is
    // shared by all rows, and an error left set would fail the next one for the wrong reason.
    const auto saved_monitors = capturer->monitor_list;
    c.arrange(*this);
    auto a = call("main", "start_screen_capture");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, c.error);
    EXPECT_FALSE(state->session->under_way());
    EXPECT_EQ(stored_pictures(), c.pictures_stored ? 2u : 0u);
    EXPECT_EQ(overlay_labels().size(), c.windows);
    // Restore and clear up for the next row.
    capturer->monitors_error.reset();
    capturer->capture_errors.clear();
    capturer->monitor_list = saved_monitors;
    platform_->monitors_error.reset();
    platform_->create_error.reset();
    // This drops the pictures that the window row leaves stored, and the drain completes the close
    // before another row begins.
    close_overlay_window(app);
    platform_->drain();
  }
}

TEST_F(CaptureCommands, LeftoverSelectionWindowsAreReplaced) {
  // No monitor has index 7, so leftovers have to be found by their label prefix. Going only
  // through the current indexes would leave this window open.
  make_window("capture-overlay-7");
  make_window("capture-overlay-0");
  ASSERT_TRUE(call("main", "start_screen_capture").ok);
  EXPECT_THAT(overlay_labels(), ::testing::ElementsAre("capture-overlay-0", "capture-overlay-1"));
  // The label 0 existed before as well, so the title is what shows that the window now there was
  // opened by the start.
  EXPECT_EQ(platform_->fake_window("capture-overlay-0")->options.title, "Screen Capture");
}

TEST_F(CaptureCommands, MoreCaptureMonitorsThanLayoutEntries) {
  capturer->monitor_list.push_back({-1280, 0, 1280, 1024, false, "THIRD"});
  // The log capture has to be in place before the call, since the mismatch is reported while the
  // selection starts.
  test_support::LogCapture log("capture");
  auto a = call("main", "start_screen_capture");
  const std::string err = log.text();
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_NE(err.find("Monitor count mismatch between capture (3) and layout (2); falling back to capture dimensions\n"),
            std::string::npos)
      << err;
  auto w2 = platform_->fake_window("capture-overlay-2");
  ASSERT_TRUE(w2);
  // The third monitor has no layout entry and so no scale. Its capture values are taken as they
  // are: 1280 x 1024 at x = -1280, as overlay_geometry does for a null layout.
  EXPECT_EQ(w2->position, (shell::PhysicalPosition{-1280, 0}));
  EXPECT_DOUBLE_EQ(w2->options.size.width, 1280);
  EXPECT_DOUBLE_EQ(w2->options.size.height, 1024);
}

}  // namespace
}  // namespace halvora::capture
