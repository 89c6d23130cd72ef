// start_dragging on a real GTK window: with the button held over the window, the
// window manager moves the window with the pointer. Needs Xvfb and openbox
// (scripts/with-xvfb.sh --wm) and xdotool for the pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "shell/app.hpp"
#include "shell/platform/gtk/gtk_platform.hpp"
#include "shell/plugins/plugins.hpp"

namespace halvora::plugin_tests {
namespace {

using shell::PhysicalPosition;

bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// Waits on a condition, as long as a loaded machine needs, checking it often.
template <class F>
bool wait_until(F&& done, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The window manager has taken the window over once it has framed it.
bool managed_by_the_window_manager(const std::string& title) {
  const std::string id = output_of("xdotool search --name '^" + title + "$' 2>/dev/null | head -n1");
  if (id.empty()) return false;
  return output_of("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null").find(" = ") != std::string::npos;
}

// One program with one framed window "dashboard" at (200, 150); `drive` runs on a thread of its
// own once the window manager has placed the window, and the loop ends after it.
struct DragWindow {
  shell::App* app = nullptr;
  std::unique_ptr<shell::Plugin> plugin;

  PhysicalPosition position() const {
    return app->run_on_main_and_wait([&] { return app->window("dashboard")->inner_position().value_or({}); });
  }
  // The page's call: "" when a move started, else its error.
  std::string start_dragging() const {
    return app->run_on_main_and_wait([&] {
      shell::Invoke invoke;
      invoke.name = "plugin:window|start_dragging";
      invoke.window_label = "dashboard";
      std::string result = "no answer";
      invoke.responder = shell::Responder([&result](shell::Answer a) { result = a.ok ? "" : a.error; });
      shell::App handle = *app;
      plugin->handle("start_dragging", invoke, handle);
      return result;
    });
  }
  // Keeps the pointer moving towards `to` for a while; answers whether the window followed.
  bool follows(PhysicalPosition before, PhysicalPosition to, std::chrono::seconds time) const {
    int jiggle = 0;
    return wait_until(
        [&] {
          jiggle = 1 - jiggle;
          xdotool("mousemove " + std::to_string(to.x + jiggle) + " " + std::to_string(to.y));
          auto after = position();
          return after.x >= before.x + 100 && after.y > before.y;
        },
        time);
  }
};

void with_drag_window(const std::function<void(DragWindow&)>& drive) {
  char data_dir[] = "/tmp/halvora-drag.XXXXXX";
  ::setenv("XDG_DATA_HOME", ::mkdtemp(data_dir), 1);

  shell::AppContext ctx;
  ctx.config.product_name = "Halvora";
  ctx.config.version = "0.1.9";
  ctx.config.identifier = "com.corvane.Halvora.dragtest";
  ctx.assets = [](const std::string&) {
    return std::optional<shell::Asset>(
        shell::Asset{"text/html", "<html><body style='background:#345'>drag</body></html>"});
  };
  shell::Builder builder;
  builder.plugin(shell::plugins::make_window_plugin());
  auto built = builder.build(std::move(ctx), shell::make_gtk_platform());
  ASSERT_TRUE(built) << built.message();
  shell::App app = *built;
  DragWindow window{&app, shell::plugins::make_window_plugin()};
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
      auto mapped = [&] {
        return app.run_on_main_and_wait([&] { return app.window("dashboard")->is_visible().value_or(false); });
      };
      EXPECT_TRUE(wait_until(mapped));
      EXPECT_TRUE(wait_until([] { return managed_by_the_window_manager("drag test"); }));
      // Placed and framed: its position holds from now on.
      PhysicalPosition last{-1, -1};
      wait_until([&] {
        auto p = window.position();
        bool same = p == last && p.x > 0;
        last = p;
        return same;
      });
      drive(window);
      finished = true;
      app.run_on_main([&] { app.platform().quit(0); });
    });
  });
  driver.join();
  app.runtime().shutdown();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(finished);
}

TEST(WindowDrag, StartDraggingMovesTheWindowWithThePointer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under scripts/with-xvfb.sh --wm";
  with_drag_window([](DragWindow& w) {
    const PhysicalPosition before = w.position();
    // Press, hand the drag to the manager and keep the pointer moving until the window
    // follows. The window hears of the press a moment after it is made, so the page's call is
    // made again until it has. The manager takes the drag over when it gets to it, and on a
    // loaded machine a press can still be held by the client when the manager asks for the
    // pointer; then it refuses that drag, so the press is made again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool moved = false;
    std::string drag_error = "not called";
    while (!moved && std::chrono::steady_clock::now() < deadline) {
      xdotool("mousemove --sync " + std::to_string(before.x + 60) + " " + std::to_string(before.y + 60));
      xdotool("mousedown 1");
      wait_until([&] { return (drag_error = w.start_dragging()) != shell::kNoButtonHeld; }, std::chrono::seconds(5));
      moved = drag_error.empty() && w.follows(before, {before.x + 210, before.y + 135}, std::chrono::seconds(5));
      if (!moved) xdotool("mouseup 1");
    }
    xdotool("mouseup 1");
    EXPECT_EQ(drag_error, "");
    const PhysicalPosition after = w.position();
    EXPECT_GE(after.x, before.x + 100) << "window stayed at " << after.x << "," << after.y;
    EXPECT_GT(after.y, before.y);
  });
}

// No press on the window still held, no move: the pointer moving with no button held, a press
// let go, or a press held down outside the window (another program's) carries nothing along.
TEST(WindowDrag, WithoutAPressHeldOnTheWindowNothingMoves) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under scripts/with-xvfb.sh --wm";
  with_drag_window([](DragWindow& w) {
    const PhysicalPosition before = w.position();
    const std::string inside = std::to_string(before.x + 60) + " " + std::to_string(before.y + 60);
    const std::string outside = std::to_string(before.x + 600) + " " + std::to_string(before.y + 400);
    struct Row {
      const char* name;
      std::function<void()> press;
    };
    const Row rows[] = {
        {"no button held", [&] { xdotool("mousemove --sync " + inside); }},
        {"pressed on the window and let go",
         [&] {
           xdotool("mousemove --sync " + inside);
           xdotool("click 1");
         }},
        {"held down outside the window",
         [&] {
           xdotool("mousemove --sync " + outside);
           xdotool("mousedown 1");
         }},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      row.press();
      EXPECT_EQ(w.start_dragging(), shell::kNoButtonHeld);
      EXPECT_FALSE(w.follows(before, {before.x + 210, before.y + 135}, std::chrono::seconds(2)));
      xdotool("mouseup 1");
      EXPECT_EQ(w.position(), before);
    }
  });
}

}  // namespace
}  // namespace halvora::plugin_tests
