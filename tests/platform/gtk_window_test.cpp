// What the GTK windows leave on the X server for the window calls that only the desktop
// can show: the input shape of a window that lets the pointer through, and the urgency of
// an attention request. Read back with Xlib under Xvfb. And where the windows say the
// keyboard went, with the window manager's record played by the test.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/platform/x11/xlib_compat.hpp"
#include "shell/platform/gtk/gtk_platform.hpp"

namespace halvora::shell {
namespace {

// Records which windows said the keyboard left the program.
class KeyboardHost : public WindowHost {
 public:
  void on_page_call(const std::string&, bool, Json, Responder responder) override { responder.resolve(nullptr); }
  bool on_window_event(const std::string&, WindowEvent) override { return false; }
  void on_page_reset(const std::string&) override {}
  void on_external_navigation(const std::string&, const std::string&) override {}
  void on_keyboard_left_program(const std::string& label) override { left.push_back(label); }
  std::vector<std::string> left;
};

class GtkWindowOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under scripts/with-xvfb.sh";
    platform_ = make_gtk_platform();
    PlatformOptions options;
    options.data_dir = ::testing::TempDir() + "gtk-window";
    options.host = &host_;
    ASSERT_TRUE(platform_->init(options));
  }

  std::shared_ptr<Window> shown(const std::string& title) {
    WindowOptions o;
    o.label = title;
    o.title = title;
    o.size = {300, 200};
    o.visible = true;
    o.focus = false;
    o.decorations = false;
    auto w = platform_->create_window(o);
    EXPECT_TRUE(w) << (w ? "" : w.message());
    settle();
    return w ? *w : nullptr;
  }

  // Runs GTK's pending work, then waits for the X server to carry it out.
  void settle() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    platform_->sync_display();
  }

  static ::Window xid(const std::string& title) {
    ::Window found = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      const char* t = gtk_window_get_title(w);
      GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
      if (t && title == t && g) found = gdk_x11_window_get_xid(g);
    }
    g_list_free(all);
    return found;
  }

  static Display* display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

  // The rectangles of the window's input shape: the whole window when none was set.
  static int input_rectangles(::Window window) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display(), window, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count;
  }

  // Plays the window manager: the X focus to `focus`, then its record of the active window.
  void window_manager_moves(::Window focus, ::Window record) {
    Display* x = display();
    XSetInputFocus(x, focus, RevertToParent, CurrentTime);
    const Atom active = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(x, DefaultRootWindow(x), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&record), 1);
    // Each step read before the next is made: the windows read the record as it is when they look.
    settle();
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  KeyboardHost host_;
  std::unique_ptr<Platform> platform_;
};

TEST_F(GtkWindowOnX, AWindowThatIgnoresThePointerHasAnEmptyInputShapeUntilItTakesItAgain) {
  auto w = shown("pointer-window");
  ASSERT_TRUE(w);
  const ::Window x = xid("pointer-window");
  ASSERT_NE(x, 0u);
  EXPECT_EQ(input_rectangles(x), 1);

  ASSERT_TRUE(w->set_ignore_pointer(true));
  settle();
  EXPECT_EQ(input_rectangles(x), 0);
  // A resize keeps the shape empty.
  ASSERT_TRUE(w->set_inner_size({400, 300}));
  settle();
  EXPECT_EQ(input_rectangles(x), 0);

  ASSERT_TRUE(w->set_ignore_pointer(false));
  settle();
  EXPECT_EQ(input_rectangles(x), 1);
  EXPECT_TRUE(w->close());
}

// Without a window manager the focus is the window's own XSetInputFocus, read back as it is.
TEST_F(GtkWindowOnX, AWindowThatIgnoresInputGivesUpTheFocusAndRefusesItUntilItTakesInputAgain) {
  auto w = shown("input-window");
  ASSERT_TRUE(w);
  const ::Window x = xid("input-window");
  ASSERT_NE(x, 0u);
  auto focus = [] {
    ::Window f = 0;
    int revert = 0;
    XGetInputFocus(display(), &f, &revert);
    return f;
  };
  auto takes_focus_hint = [&] {
    XWMHints* hints = XGetWMHints(display(), x);
    const bool input = !hints || !(hints->flags & InputHint) || hints->input;
    if (hints) XFree(hints);
    return input;
  };
  ASSERT_TRUE(w->set_focus());
  settle();
  ASSERT_EQ(focus(), x);

  ASSERT_TRUE(w->set_ignore_input(true));
  settle();
  EXPECT_NE(focus(), x);
  EXPECT_EQ(input_rectangles(x), 0);
  EXPECT_FALSE(takes_focus_hint());
  ASSERT_TRUE(w->set_focus());
  settle();
  EXPECT_NE(focus(), x);

  ASSERT_TRUE(w->set_ignore_input(false));
  settle();
  EXPECT_EQ(input_rectangles(x), 1);
  EXPECT_TRUE(takes_focus_hint());
  ASSERT_TRUE(w->set_focus());
  settle();
  EXPECT_EQ(focus(), x);
  EXPECT_TRUE(w->close());
}

TEST_F(GtkWindowOnX, AnAttentionRequestMarksAnInactiveWindowUrgent) {
  auto w = shown("attention-window");
  ASSERT_TRUE(w);
  const ::Window x = xid("attention-window");
  ASSERT_NE(x, 0u);
  auto urgent = [&] {
    XWMHints* hints = XGetWMHints(display(), x);
    const bool set = hints && (hints->flags & XUrgencyHint);
    if (hints) XFree(hints);
    return set;
  };
  ASSERT_FALSE(*w->is_focused());  // no window manager hands out the focus here
  EXPECT_FALSE(urgent());
  ASSERT_TRUE(w->request_user_attention());
  settle();
  EXPECT_TRUE(urgent());
  EXPECT_TRUE(w->close());
}

// A window manager clears its record while the focus moves, and on a busy machine it may read the
// loss before the gain: a click from the bar to the dashboard then passes through a record of no
// window. The user stayed in the program; only a move to another program's window is a leave.
TEST_F(GtkWindowOnX, ARecordOfNoWindowWhileTheFocusStaysInTheProgramIsNoLeave) {
  auto bar = shown("record-bar");
  auto dashboard = shown("record-dashboard");
  ASSERT_TRUE(bar && dashboard);
  const ::Window bar_x = xid("record-bar"), dashboard_x = xid("record-dashboard");
  const ::Window elsewhere = XCreateSimpleWindow(display(), DefaultRootWindow(display()), 400, 0, 50, 50, 0, 0, 0);
  XMapWindow(display(), elsewhere);
  settle();

  window_manager_moves(bar_x, bar_x);
  window_manager_moves(dashboard_x, None);
  window_manager_moves(dashboard_x, dashboard_x);
  EXPECT_EQ(host_.left, std::vector<std::string>{}) << "a move between the program's windows";

  window_manager_moves(bar_x, bar_x);
  window_manager_moves(elsewhere, None);
  window_manager_moves(elsewhere, elsewhere);
  // Said by the focus change and by the record alike: the bar's word, at least once.
  EXPECT_FALSE(host_.left.empty()) << "a move to another program's window";
  EXPECT_EQ(std::ranges::count(host_.left, std::string("record-bar")), std::ssize(host_.left));

  XDestroyWindow(display(), elsewhere);
  EXPECT_TRUE(bar->close());
  EXPECT_TRUE(dashboard->close());
}

}  // namespace
}  // namespace halvora::shell
