// start_dragging on a real GTK window: with the button held over the window, the
// window manager moves the window with the pointer. Needs Xvfb and openbox
// (scripts/with-xvfb.sh --wm) and xdotool for the pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "shell/app.hpp"
#include "shell/platform/gtk/gtk_platform.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::plugin_tests {
namespace {

using shell::PhysicalPosition;

bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

template <class F>
bool wait_until(F&& done, int tries = 500) {
  for (int i = 0; i < tries; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(WindowDrag, StartDraggingMovesTheWindowWithThePointer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under scripts/with-xvfb.sh --wm";
  char data_dir[] = "/tmp/halvora-drag.XXXXXX";
  ::setenv("XDG_DATA_HOME", ::mkdtemp(data_dir), 1);

  shell::AppContext ctx;
  ctx.config.product_name = "Halvora";
  ctx.config.version = "0.1.9";
  ctx.config.identifier = "com.corvane.Halvora.dragtest";
  ctx.assets = [](const std::string&) {
    return std::optional<shell::Asset>(shell::Asset{"text/html", "<html><body style='background:#345'>drag</body></html>"});
  };
  shell::Builder builder;
  builder.plugin(shell::plugins::make_window_plugin());
  auto built = builder.build(std::move(ctx), shell::make_gtk_platform());
  ASSERT_TRUE(built) << built.message();
  shell::App app = *built;
  auto plugin = shell::plugins::make_window_plugin();

  PhysicalPosition before{}, after{};
  std::string drag_error = "not called";
  std::atomic<bool> finished{false};
  std::thread driver;

  const int code = app.platform().run([&] {
    shell::WindowOptions o;
    o.label = "dashboard";
    o.title = "drag test";
    o.size = {400, 300};
    o.position = PhysicalPosition{200, 150};
    auto w = app.create_window(o);
    if (!w) {
      ADD_FAILURE() << w.message();
      app.platform().quit(1);
      return;
    }
    driver = std::thread([&] {
      auto position = [&] {
        return app.run_on_main_and_wait([&] { return app.window("dashboard")->inner_position().value_or({}); });
      };
      auto mapped = [&] {
        return app.run_on_main_and_wait([&] { return app.window("dashboard")->is_visible().value_or(false); });
      };
      wait_until(mapped);
      // Let the window manager place it and settle.
      PhysicalPosition last{-1, -1};
      wait_until([&] {
        auto p = position();
        bool same = p == last && p.x > 0;
        last = p;
        return same;
      });
      before = position();
      xdotool("mousemove " + std::to_string(before.x + 60) + " " + std::to_string(before.y + 60));
      xdotool("mousedown 1");
      drag_error = app.run_on_main_and_wait([&] {
        shell::Invoke invoke;
        invoke.name = "plugin:window|start_dragging";
        invoke.window_label = "dashboard";
        std::string result = "no answer";
        invoke.responder = shell::Responder([&result](shell::Answer a) { result = a.ok ? "" : a.error; });
        shell::App handle = app;
        plugin->handle("start_dragging", invoke, handle);
        return result;
      });
      // Move the pointer in steps until the window follows (the manager takes the
      // drag over asynchronously).
      int dx = 0;
      wait_until(
          [&] {
            dx += 10;
            xdotool("mousemove " + std::to_string(before.x + 60 + dx) + " " + std::to_string(before.y + 60 + dx / 2));
            after = position();
            return after.x >= before.x + 100;
          },
          100);
      xdotool("mouseup 1");
      finished = true;
      app.run_on_main([&] { app.platform().quit(0); });
    });
  });
  driver.join();
  app.runtime().shutdown();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(finished);
  EXPECT_EQ(drag_error, "");
  EXPECT_GE(after.x, before.x + 100) << "window stayed at " << after.x << "," << after.y;
  EXPECT_GT(after.y, before.y);
}

}  // namespace
}  // namespace halvora::plugin_tests
