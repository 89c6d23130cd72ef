// Whether the keyboard is still in the program when one of its windows loses it: a move to
// another of its windows keeps what the user did in it; a move to another program ends it.
#include "shell/platform/gtk/gtk_window.hpp"

#include <gdk/gdkx.h>
#include "shell/platform/x11/xlib_compat.hpp"

namespace halvora::shell::gtk {

namespace {

// GDK knows every X window it made, the program's toplevels and their children alike.
bool made_here(GdkDisplay* display, ::Window window) {
  return gdk_x11_window_lookup_for_display(display, window) != nullptr;
}

}  // namespace

bool GtkWindowImpl::keyboard_in_program() const {
  GdkDisplay* display = gtk_widget_get_display(window_);
  if (!GDK_IS_X11_DISPLAY(display)) return true;
  Display* x = gdk_x11_display_get_xdisplay(display);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  if (focus <= PointerRoot) return false;
  bool ours = false;
  gdk_x11_display_error_trap_push(display);
  for (int depth = 0; focus != 0 && depth < 8 && !ours; ++depth) {
    ours = made_here(display, focus);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    focus = parent == root ? 0 : parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return ours;
}

// A window manager's switcher grabs the keyboard before it moves the focus, and GDK reports no
// focus change made under a grab: the record then tells that the user went elsewhere. A record of
// no window tells nothing: a window manager clears it while the focus moves, between the program's
// own windows too, when it reads the loss before the gain (a click from the bar to the dashboard
// on a busy machine). The server's focus tells then; still the program's, nothing has changed.
void GtkWindowImpl::follow_record_for_keyboard(DesktopWindowId active) {
  if (active == 0 && record_was_own_ && keyboard_in_program()) return;
  const DesktopWindowId own = do_desktop_id();
  const bool was_own = record_was_own_;
  record_was_own_ = own != 0 && active == own;
  if (!was_own || record_was_own_ || !host_) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  if (active != 0 && GDK_IS_X11_DISPLAY(display) && made_here(display, static_cast<::Window>(active))) return;
  host_->on_keyboard_left_program(label());
}

}  // namespace halvora::shell::gtk
