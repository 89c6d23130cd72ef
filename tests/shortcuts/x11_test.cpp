// The real global-shortcut plugin on an X server (run under Xvfb): key grabs with
// their lock variants, conflicts with another client, release of every grab, and
// a held move key driving the window-move repeat. Keys are sent with xdotool.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <X11/keysym.h>
#include "shell/platform/x11/xlib_compat.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "shell/platform/gtk/gdk_key_grabs.hpp"
#include "shell/platform/x11/key_grabs.hpp"
#include "shortcuts/shortcut_logic.hpp"
#include "shortcuts/shortcuts.hpp"
#include "shortcuts/test_app.hpp"

namespace halvora::shortcuts {
namespace {

using testing::main_events;
using testing::shortcut_options;
using testing::TestHost;

// Another X client, on a connection of its own.
struct OtherClient {
  OtherClient() : display(XOpenDisplay(nullptr)), trap(display) {}
  ~OtherClient() { XCloseDisplay(display); }
  // Answers the X error code of grabbing the combination (0: taken).
  int grab(KeySym sym, unsigned mask) {
    trap.push();
    XGrabKey(display, XKeysymToKeycode(display, sym), mask, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
    return trap.pop();
  }
  ::Display* display;
  shell::x11::XlibErrorTrap trap;
};

class RealPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }

  void SetUp() override {
    t.platform->key_grabber_factory = [](shell::KeyGrabber::EventSink sink) {
      return shell::GdkKeyGrabs::create(std::move(sink));
    };
    ASSERT_TRUE(add_global_shortcut_plugin(t.app));
  }
  void TearDown() override { (void)update_shortcuts(t.app, ShortcutsConfig{}); }

  Status update(std::initializer_list<std::pair<const char*, const char*>> bindings) {
    ShortcutsConfig config;
    for (auto [action, key] : bindings) config.bindings.push_back({action, {action, key, true}});
    return update_shortcuts(t.app, config);
  }
  // Runs GTK's loop and the application's queue until `done` holds (10 s at most).
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      t.platform->drain();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
  std::size_t count(const char* event) {
    std::size_t n = 0;
    for (const auto& e : main_events(t)) n += e[0] == event;
    return n;
  }

  TestHost t{shortcut_options()};
};

TEST_F(RealPlugin, ShortcutFiresAlsoWithNumLockAndCapsLock) {
  ASSERT_TRUE(update({{"foo", "ctrl+shift+d"}}));
  xdotool("key ctrl+shift+d");
  ASSERT_TRUE(pump_until([&] { return count("custom-shortcut-triggered") == 1; }));
  EXPECT_EQ(main_events(t)[0][1], (Json{{"action", "foo"}}));

  xdotool("key Num_Lock");
  xdotool("key ctrl+shift+d");
  ASSERT_TRUE(pump_until([&] { return count("custom-shortcut-triggered") == 2; }));
  xdotool("key Num_Lock");
  xdotool("key Caps_Lock");
  xdotool("key ctrl+shift+d");
  ASSERT_TRUE(pump_until([&] { return count("custom-shortcut-triggered") == 3; }));
  xdotool("key Caps_Lock");
}

TEST_F(RealPlugin, HeldKeyIsOnePress) {
  ASSERT_TRUE(update({{"screenshot", "alt+shift+u"}}));
  // Longer than the server's auto-repeat delay, so repeats are generated.
  xdotool("keydown alt+shift+u sleep 1.2 keyup alt+shift+u");
  ASSERT_TRUE(pump_until([&] { return count("trigger-screenshot") >= 1; }));
  xdotool("key alt+shift+u");
  ASSERT_TRUE(pump_until([&] { return count("trigger-screenshot") >= 2; }));
  EXPECT_EQ(count("trigger-screenshot"), 2u);
}

TEST_F(RealPlugin, CombinationHeldByAnotherClientIsReported) {
  OtherClient other;
  ASSERT_EQ(other.grab(XK_k, ControlMask | Mod1Mask), 0);
  auto answer = update({{"a", "ctrl+alt+k"}, {"b", "ctrl+alt+j"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.message(),
            "Some shortcuts could not be registered: a (ctrl+alt+k) - cannot register ctrl+alt+k: the key combination "
            "is taken by another application");
  EXPECT_EQ(get_registered_shortcuts(t.app), (std::map<std::string, std::string>{{"b", "ctrl+alt+j"}}));
  auto events = main_events(t);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0][0], "shortcut-registration-error");
  EXPECT_EQ(events[0][1][0][0], "a");

  // Only the NumLock variant taken: the whole combination is refused and nothing of it is left.
  {
    OtherClient partial;
    ASSERT_EQ(partial.grab(XK_p, ControlMask | Mod2Mask), 0);
    ASSERT_FALSE(update({{"c", "ctrl+p"}}));
  }
  OtherClient probe;
  EXPECT_EQ(probe.grab(XK_p, ControlMask), 0);
}

TEST_F(RealPlugin, EmptyUpdateLetsOtherClientsGrabEverything) {
  ASSERT_TRUE(update({{"move_window", "ctrl"}, {"toggle_window", "ctrl+backslash"}, {"screenshot", "ctrl+shift+s"}}));
  {
    OtherClient other;
    EXPECT_NE(other.grab(XK_Up, ControlMask), 0);  // ours while registered
  }
  ASSERT_TRUE(update({}));
  OtherClient other;
  for (auto [sym, mask] : std::initializer_list<std::pair<KeySym, unsigned>>{{XK_Up, ControlMask},
                                                                             {XK_Down, ControlMask},
                                                                             {XK_Left, ControlMask},
                                                                             {XK_Right, ControlMask},
                                                                             {XK_backslash, ControlMask},
                                                                             {XK_s, ControlMask | ShiftMask}}) {
    for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
      EXPECT_EQ(other.grab(sym, mask | lock), 0) << XKeysymToString(sym) << " " << lock;
  }
}

TEST_F(RealPlugin, HeldMoveKeysStepTheOverlayUntilReleased) {
  auto& main = *t.window("main");
  main.position = {600, 400};
  ASSERT_TRUE(update({{"move_window", "ctrl"}}));
  xdotool("keydown ctrl+Up");
  ASSERT_TRUE(pump_until([&] { return main.position.y <= 400 - 4 * 12; }));
  xdotool("keydown Left");  // ctrl still held: diagonal
  const int x0 = main.position.x;
  ASSERT_TRUE(pump_until([&] { return main.position.x <= x0 - 4 * 12; }));
  EXPECT_EQ(t.app.state<MoveWindowState>().stop_flags.size(), 2u);
  xdotool("keyup Up keyup Left keyup ctrl");
  ASSERT_TRUE(pump_until([&] { return t.app.state<MoveWindowState>().stop_flags.empty(); }));
  // Let a step already under way land, then nothing more moves.
  const auto settled = main.position;
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ((400 - main.position.y) % 12, 0);
  EXPECT_EQ((600 - main.position.x) % 12, 0);
  EXPECT_GE(main.position.y, settled.y - 12);
  EXPECT_GE(main.position.x, settled.x - 12);
  const auto stopped = main.position;
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(main.position, stopped);
}

TEST_F(RealPlugin, ToggleWindowShowsTheHiddenOverlay) {
  ASSERT_TRUE(update({{"toggle_window", "ctrl+backslash"}}));
  ASSERT_FALSE(t.window("main")->visible);
  xdotool("key ctrl+backslash");
  ASSERT_TRUE(pump_until([&] { return count("focus-text-input") == 1; }));
  EXPECT_TRUE(t.window("main")->visible);
  EXPECT_EQ(main_events(t), Json::parse(R"([["toggle-window-visibility",true],["focus-text-input",{}]])"));
}

// A shortcut's press read only once its key is up again (press and release both queued, as on a
// busy machine): the keys typed before its release is read reach the window that has the focus,
// not the shortcut's grab.
TEST(KeyGrabs, APressReadAfterItsReleaseLeavesTheKeyboardToTheFocusedWindow) {
  std::unique_ptr<::Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
  ASSERT_NE(display, nullptr) << "needs an X display";
  ::Display* ours = display.get();
  shell::x11::XlibErrorTrap trap(ours);
  shell::x11::KeyGrabs grabs(ours, trap);
  ASSERT_TRUE(grabs.grab({"d", shell::mod_control | shell::mod_shift}));
  XSync(ours, False);

  // The user's own window, on a connection of its own, with the focus.
  OtherClient user;
  const ::Window window = XCreateSimpleWindow(user.display, DefaultRootWindow(user.display), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(user.display, window, KeyPressMask | StructureNotifyMask);
  XMapWindow(user.display, window);
  for (XEvent e{}; XWindowEvent(user.display, window, StructureNotifyMask, &e), e.type != MapNotify;) {
  }
  XSetInputFocus(user.display, window, RevertToParent, CurrentTime);
  XSync(user.display, False);

  ASSERT_EQ(std::system("xdotool key ctrl+shift+d"), 0);
  XEvent press{};
  do XNextEvent(ours, &press);
  while (press.type != KeyPress);
  ASSERT_TRUE(grabs.on_key(true, press.xkey.keycode, press.xkey.state));
  ASSERT_EQ(std::system("xdotool key a"), 0);  // before the release is read

  const KeyCode a = XKeysymToKeycode(user.display, XK_a);
  bool reached = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       !reached && std::chrono::steady_clock::now() < end;) {
    XEvent e{};
    if (XCheckWindowEvent(user.display, window, KeyPressMask, &e))
      reached = e.xkey.keycode == a;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(reached) << "the key typed after the shortcut went to its grab";
  XEvent release{};
  do XNextEvent(ours, &release);
  while (release.type != KeyRelease || release.xkey.keycode != press.xkey.keycode);
  EXPECT_TRUE(grabs.on_key(false, release.xkey.keycode, release.xkey.state));
  XDestroyWindow(user.display, window);
}

}  // namespace
}  // namespace halvora::shortcuts
