/*
 * Stands up a test host with two monitors side by side and the capture commands registered, and
 * gives tests the means to call those commands and look at the results. SetUp hands one capturer
 * to the capture state and that state to the host, so a test that changes either works on what the
 * commands use. Calls go in under a window's label; windows, delivered events and stored pictures
 * are then read back. The helpers need the host, which exists from SetUp to TearDown.
 */
#pragma once
// The fixture both capture command test files share: the capture commands against a fake
// capturer and the in-memory window system, called the way pages call them. It lives outside
// an unnamed namespace so that both files' tests use one fixture type.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_commands.hpp"
#include "capture_test_support.hpp"
#include "shell/bridge/grants.hpp"
#include "shell/platform/fake/fake_platform.hpp"
#include "support/test_host.hpp"

namespace halvora::capture::test {

using shell::fake::FakePlatform;
using shell::fake::FakeWindow;


class CaptureCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    capturer = std::make_shared<FakeScreenCapturer>();
    state = std::make_shared<CaptureState>(capturer);
    auto bodies = std::make_shared<shell::CommandSet>();
    // The set has to be filled before it is moved into the options and the host is built from
    // them.
    register_capture_commands(*bodies);

    test_support::HostOptions options;
    options.config.identifier = "com.corvane.HalvoraTest";
    // These grants give event listening to main and dashboard, so a test that listens does so from
    // one of the two.
    options.grants = test_support::grants(R"({"capabilities": [{"identifier": "t",
        "windows": ["main", "dashboard"], "plugins": {"event": {"commands": ["listen"]}}}]})");
    options.manage(state);
    options.commands = std::move(bodies);
    options.build = shell::BuildOptions{false, 3, 2};
    // Monitor 0 on the left; monitor 1, primary, on the right with a 1.25 scale.
    options.monitors = {layout(0, 0, 1920, 1080, 1.0, false), layout(1920, 0, 2560, 1440, 1.25, true)};
    host = std::make_unique<test_support::TestHost>(std::move(options));
    app = host->app;
    platform_ = host->platform;
    // Repeats the monitor rectangles given to the host, in the same order, so that an index means
    // the same monitor to the window system and to the capturer.
    capturer->monitor_list = {{0, 0, 1920, 1080, false, "LEFT"}, {1920, 0, 2560, 1440, true, "RIGHT"}};
    // The picture has the monitor's physical size; at scale 1.25 the same monitor is 2048 by 1152
    // in logical units.
    capturer->pictures[1] = gradient_image(2560, 1440);
  }

  // Ends the host while the capturer, the state and the app handle still exist; left to member
  // order, it would go after them.
  void TearDown() override { host.reset(); }

  static shell::Monitor layout(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale,
                               bool primary) {
    shell::Monitor m;
    m.position = {x, y};
    m.size = {w, h};
    m.scale_factor = scale;
    m.primary = primary;
    return m;
  }

  // A page starts a selection only right after the user's own action: the tests' selections
  // come after a press of the program's shortcut unless `user_asks` is cleared.
  void user_acts_for(const std::string& command) {
    if (command == "start_screen_capture" && user_asks) app.note_user_action();
  }
  bool user_asks = true;

  shell::Answer call(const std::string& label, const std::string& command, Json args = Json::object()) {
    user_acts_for(command);
    auto answer = host->call(label, command, std::move(args), true, std::chrono::seconds(20));
    // A timeout comes back as a failed answer, so a test that expects failure could pass on it
    // without this check.
    EXPECT_NE(answer.error, "no answer within the test's wait") << command;
    return answer;
  }

  // A page call whose answer the test collects later, while draining the main loop.
  struct Pending {
    std::mutex mutex;
    std::optional<shell::Answer> value;
    bool done() {
      std::lock_guard lock(mutex);
      return value.has_value();
    }
    shell::Answer answer() {
      std::lock_guard lock(mutex);
      // Before the answer is in, this gives a failed one instead of throwing.
      return value.value_or(shell::Answer{false, nullptr, "no answer"});
    }
  };
  std::shared_ptr<Pending> call_later(const std::string& label, const std::string& command,
                                      Json args = Json::object()) {
    auto pending = std::make_shared<Pending>();
    user_acts_for(command);
    platform_->page_call(label, Json{{"cmd", command}, {"args", std::move(args)}},
                         shell::Responder([pending](shell::Answer a) {
                           std::lock_guard lock(pending->mutex);
                           pending->value = std::move(a);
                         }));
    return pending;
  }

  std::shared_ptr<FakeWindow> make_window(const std::string& label, shell::PhysicalPosition at = {},
                                          shell::LogicalSize size = {600, 54}) {
    shell::WindowOptions o;
    o.label = label;
    o.size = size;
    o.position = at;
    auto w = app.create_window(o);
    EXPECT_TRUE(w) << (w ? "" : w.message());
    return platform_->fake_window(label);
  }

  void listen(const std::string& label, const std::string& event) {
    auto a = call(label, "plugin:event|listen", Json{{"event", event}, {"handler", 1}});
    // An assert in a helper ends the helper alone; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(a.ok) << a.error;
  }

  std::vector<Json> delivered(const std::string& label, const std::string& event) const {
    std::vector<Json> out;
    for (const auto& e : platform_->delivered)
      if (e.window == label && e.name == event) out.push_back(e.payload);
    return out;
  }

  std::vector<std::string> overlay_labels() const {
    std::vector<std::string> out;
    for (const auto& w : app.windows())
      if (w->label().starts_with("capture-overlay-")) out.push_back(w->label());
    return out;
  }

  std::size_t stored_pictures() const {
    // The pictures belong to the state the commands also use, so they are counted under its lock.
    std::lock_guard lock(*state->images_mutex);
    return state->images->size();
  }

  // Both arguments are raw JSON, so tests can send values of the wrong type as well as sound ones.
  shell::Answer crop(const std::string& from, Json coords, Json index) {
    return call(from, "capture_selected_area", Json{{"coords", std::move(coords)}, {"monitorIndex", std::move(index)}});
  }

  std::unique_ptr<test_support::TestHost> host;

 public:
  FakePlatform* platform_ = nullptr;
  std::shared_ptr<FakeScreenCapturer> capturer;
  std::shared_ptr<CaptureState> state;
  shell::App app;
};

}  // namespace halvora::capture::test
