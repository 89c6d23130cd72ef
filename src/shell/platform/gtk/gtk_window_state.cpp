// The window's place, size and state on the desktop: geometry in physical pixels (GTK's
// logical ones times the scale), show and hide that keep a hidden window's position,
// focus, and the window manager's hints.
#include "shell/platform/gtk/gtk_window.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include "shell/platform/x11/xlib_compat.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace halvora::shell::gtk {

Result<PhysicalPosition> GtkWindowImpl::do_outer_position() const {
  if (!gtk_widget_get_visible(window_) && hidden_position_) return *hidden_position_;
  int x = 0, y = 0;
  GdkWindow* g = gtk_widget_get_window(window_);
  if (g && gtk_widget_get_mapped(window_)) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(g, &r);
    x = r.x;
    y = r.y;
  } else {
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  }
  return PhysicalPosition{x * scale(), y * scale()};
}

Result<PhysicalPosition> GtkWindowImpl::do_inner_position() const {
  GdkWindow* g = gtk_widget_get_window(window_);
  int x = 0, y = 0;
  if (g && gtk_widget_get_mapped(window_))
    gdk_window_get_origin(g, &x, &y);
  else
    return do_outer_position();
  return PhysicalPosition{x * scale(), y * scale()};
}

Result<PhysicalSize> GtkWindowImpl::do_inner_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return PhysicalSize{static_cast<std::uint32_t>(w * scale()), static_cast<std::uint32_t>(h * scale())};
}

Result<PhysicalSize> GtkWindowImpl::do_outer_size() const {
  GdkWindow* g = gtk_widget_get_window(window_);
  if (g && gtk_widget_get_mapped(window_)) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(g, &r);
    return PhysicalSize{static_cast<std::uint32_t>(r.width * scale()), static_cast<std::uint32_t>(r.height * scale())};
  }
  return do_inner_size();
}

Result<double> GtkWindowImpl::do_scale_factor() const { return static_cast<double>(scale()); }

Result<std::optional<Monitor>> GtkWindowImpl::do_current_monitor() const {
  auto pos = do_outer_position();
  auto size = do_outer_size();
  if (!pos || !size) return make_error("window geometry unavailable");
  auto list = platform_.monitors();
  if (!list) return list.error();
  std::optional<Monitor> best;
  std::int64_t best_area = 0;
  for (const auto& m : *list) {
    std::int64_t x0 = std::max<std::int64_t>(pos->x, m.position.x);
    std::int64_t y0 = std::max<std::int64_t>(pos->y, m.position.y);
    std::int64_t x1 =
        std::min<std::int64_t>(std::int64_t{pos->x} + size->width, std::int64_t{m.position.x} + m.size.width);
    std::int64_t y1 =
        std::min<std::int64_t>(std::int64_t{pos->y} + size->height, std::int64_t{m.position.y} + m.size.height);
    std::int64_t area = (x1 > x0 && y1 > y0) ? (x1 - x0) * (y1 - y0) : 0;
    if (area > best_area) {
      best_area = area;
      best = m;
    }
  }
  return best;
}

void GtkWindowImpl::move_to(PhysicalPosition p) {
  const int s = scale();
  gtk_window_move(GTK_WINDOW(window_), p.x / s, p.y / s);
  if (!gtk_widget_get_visible(window_)) hidden_position_ = p;
}

Status GtkWindowImpl::do_set_position(PhysicalPosition p) {
  move_to(p);
  return ok();
}

Status GtkWindowImpl::do_set_inner_size(LogicalSize size) {
  const int w = static_cast<int>(std::lround(size.width));
  const int h = static_cast<int>(std::lround(size.height));
  if (!options_.resizable)
    apply_fixed_size(w, h);
  else
    gtk_window_resize(GTK_WINDOW(window_), w, h);
  return ok();
}

Status GtkWindowImpl::do_show() {
  load_page();
  if (gtk_widget_get_visible(window_)) return ok();
  if (hidden_position_) {
    const int s = scale();
    gtk_window_move(GTK_WINDOW(window_), hidden_position_->x / s, hidden_position_->y / s);
  }
  gtk_widget_show(window_);
  if (hidden_position_) {
    const int s = scale();
    gtk_window_move(GTK_WINDOW(window_), hidden_position_->x / s, hidden_position_->y / s);
    hidden_position_.reset();
  }
  return ok();
}

Status GtkWindowImpl::do_hide() {
  drop_held_keys();  // they were for the page's input, which the user has put away
  if (!gtk_widget_get_visible(window_)) return ok();
  auto pos = do_outer_position();
  gtk_widget_hide(window_);
  if (pos) hidden_position_ = *pos;
  return ok();
}

Status GtkWindowImpl::do_set_focus() {
  load_page();
  if (ignores_keyboard_) return ok();  // without a window manager GDK would take it anyway
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  if (GdkWindow* g = gtk_widget_get_window(window_)) gdk_window_focus(g, GDK_CURRENT_TIME);
  return ok();
}

Status GtkWindowImpl::do_start_dragging(const PointerPress& press) {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("No pointer device");
  GdkWindow* g = gtk_widget_get_window(window_);
  if (!g || press.button < 1 || press.button > 5) return make_error(kNoButtonHeld);
  // The X server's word on the buttons now: the press may have been let go since the page heard of it.
  GdkModifierType held{};
  gdk_window_get_device_position(g, pointer, nullptr, nullptr, &held);
  if (!(held & (GDK_BUTTON1_MASK << (press.button - 1)))) return make_error(kNoButtonHeld);
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press.button), x, y, GDK_CURRENT_TIME);
  return ok();
}

// An empty input shape: the X server hands the window's clicks to the windows below it.
// GTK keeps the shape for the widget and sets it again whenever the window is realized.
Status GtkWindowImpl::do_set_ignore_pointer(bool ignore) {
  if (!ignore) {
    gtk_widget_input_shape_combine_region(window_, nullptr);
    return ok();
  }
  cairo_region_t* nothing = cairo_region_create();
  gtk_widget_input_shape_combine_region(window_, nothing);
  cairo_region_destroy(nothing);
  return ok();
}

// The focus hint keeps the window manager from giving the window the focus again, and GDK
// from taking it when offered. Where the focus it holds goes is set_ignore_input's choice.
Status GtkWindowImpl::do_set_ignore_keyboard(bool ignore) {
  ignores_keyboard_ = ignore;
  if (ignore) drop_held_keys();
  gtk_window_set_accept_focus(GTK_WINDOW(window_), ignore ? FALSE : options_.focusable);
  return ok();
}

namespace {

Display* x_display_of(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// Whether `window` is `top` or lies inside it (GDK focuses a child of its toplevels).
bool inside(Display* x, ::Window window, ::Window top) {
  for (int depth = 0; window != 0 && depth < 8; ++depth) {
    if (window == top) return true;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    window = parent;
  }
  return false;
}

Atom net_active_window(GtkWidget* widget) {
  return gdk_x11_get_xatom_by_name_for_display(gtk_widget_get_display(widget), "_NET_ACTIVE_WINDOW");
}

}  // namespace

DesktopWindowId GtkWindowImpl::do_desktop_id() const {
  GdkWindow* g = gtk_widget_get_window(window_);
  return g && GDK_IS_X11_WINDOW(g) ? gdk_x11_window_get_xid(g) : 0;
}

// The window manager's record on the root window; none without a window manager.
DesktopWindowId GtkWindowImpl::do_active_desktop_window() const {
  Display* x = x_display_of(window_);
  if (!x) return 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  GdkDisplay* display = gtk_widget_get_display(window_);
  gdk_x11_display_error_trap_push(display);
  const int rc = XGetWindowProperty(x, DefaultRootWindow(x), net_active_window(window_), 0, 1, False, XA_WINDOW, &type,
                                    &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  DesktopWindowId active = 0;
  if (rc == Success && data && type == XA_WINDOW && format == 32 && count == 1)
    active = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return active;
}

// The record's changes are read as they come: when the focus comes back to this window by a
// click, the window manager may have moved the record on to it already, and the window the user
// left is then known only from the change before.
void GtkWindowImpl::watch_active_record() {
  Display* x = x_display_of(window_);
  if (!x || watched_root_) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  const ::Window root = DefaultRootWindow(x);
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(display);
  // Added to what this connection listens to on the root already (GDK's own), never in its place.
  if (XGetWindowAttributes(x, root, &attributes) != 0)
    XSelectInput(x, root, attributes.your_event_mask | PropertyChangeMask);
  gdk_x11_display_error_trap_pop_ignored(display);
  watched_root_ = gdk_screen_get_root_window(gtk_widget_get_screen(window_));
  gdk_window_add_filter(watched_root_, &GtkWindowImpl::on_root_event, this);
  note_active_desktop_window(do_active_desktop_window());
}

void GtkWindowImpl::unwatch_active_record() {
  if (!watched_root_) return;
  gdk_window_remove_filter(watched_root_, &GtkWindowImpl::on_root_event, this);
  watched_root_ = nullptr;
}

GdkFilterReturn GtkWindowImpl::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  const auto* e = static_cast<const XEvent*>(xevent);
  if (e->type == PropertyNotify && w->window_ && e->xproperty.atom == net_active_window(w->window_)) {
    const DesktopWindowId active = w->do_active_desktop_window();
    w->note_active_desktop_window(active);
    w->follow_record_for_keyboard(active);
  }
  return GDK_FILTER_CONTINUE;
}

// GTK learns of a focus change only from the event, which may still be on its way.
bool GtkWindowImpl::do_holds_keyboard() const {
  const DesktopWindowId own = do_desktop_id();
  if (gtk_window_has_toplevel_focus(GTK_WINDOW(window_))) return true;
  Display* x = x_display_of(window_);
  if (!x || own == 0 || !gtk_widget_get_mapped(window_)) return false;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  GdkDisplay* display = gtk_widget_get_display(window_);
  gdk_x11_display_error_trap_push(display);
  const bool focused = focus > PointerRoot && inside(x, focus, static_cast<::Window>(own));
  gdk_x11_display_error_trap_pop_ignored(display);
  return focused || do_active_desktop_window() == own;
}

// Through the window manager, as a pager asks (source 2), so no focus-stealing rule holds it
// back. A window that is gone, or no longer shown, is not brought back.
Status GtkWindowImpl::do_activate_desktop_window(DesktopWindowId window) {
  Display* x = x_display_of(window_);
  if (!x) return make_error("No X11 display");
  GdkDisplay* display = gtk_widget_get_display(window_);
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(display);
  const Status found = XGetWindowAttributes(x, static_cast<::Window>(window), &attributes) != 0
                           ? ok()
                           : Status(make_error("window gone"));
  gdk_x11_display_error_trap_pop_ignored(display);
  if (!found) return found;
  if (attributes.map_state != IsViewable) return make_error("window not shown");
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<::Window>(window);
  event.xclient.message_type = net_active_window(window_);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = static_cast<long>(do_desktop_id());
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  gdk_display_flush(display);
  return ok();
}

// The focus goes to the root window (not PointerRoot, after which a window manager may leave
// nothing focused): the window manager then falls back to a window of its choice, and
// without one the keys reach the window under the pointer.
void GtkWindowImpl::do_release_keyboard() {
  Display* x = x_display_of(window_);
  if (!x) return;
  XSetInputFocus(x, DefaultRootWindow(x), RevertToPointerRoot, CurrentTime);
  gdk_display_flush(gtk_widget_get_display(window_));
}

Status GtkWindowImpl::do_request_user_attention() {
  if (!gtk_window_is_active(GTK_WINDOW(window_))) gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
  return ok();
}

Result<bool> GtkWindowImpl::do_is_visible() const { return static_cast<bool>(gtk_widget_get_visible(window_)); }

Result<bool> GtkWindowImpl::do_is_focused() const {
  return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window_)));
}

Result<bool> GtkWindowImpl::do_is_decorated() const {
  return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(window_)));
}

Result<std::string> GtkWindowImpl::do_title() const {
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return std::string(t ? t : "");
}

Status GtkWindowImpl::do_set_always_on_top(bool enabled) {
  gtk_window_set_keep_above(GTK_WINDOW(window_), enabled);
  always_on_top_ = enabled;
  return ok();
}

Status GtkWindowImpl::do_set_skip_taskbar(bool skip) {
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), skip);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), skip);
  return ok();
}

namespace {

// Main thread only: the window manager's frames of windows closed since the last wait.
std::vector<::Window>& closing_frames() {
  static std::vector<::Window> frames;
  return frames;
}

// The frame the window manager put around a mapped window, if it has one.
void remember_frame(GtkWidget* widget) {
  Display* x = x_display_of(widget);
  GdkWindow* g = gtk_widget_get_window(widget);
  if (!x || !g || !GDK_IS_X11_WINDOW(g) || !gtk_widget_get_mapped(widget)) return;
  const ::Window own = gdk_x11_window_get_xid(g);
  ::Window window = own;
  GdkDisplay* display = gtk_widget_get_display(widget);
  gdk_x11_display_error_trap_push(display);
  for (int depth = 0; depth < 8; ++depth) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == 0 || parent == root) break;
    window = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  if (window == own) return;  // not reparented: the close itself takes it off the screen
  auto& frames = closing_frames();
  if (frames.size() >= 16) frames.erase(frames.begin());
  frames.push_back(window);
}

}  // namespace

// The client's window goes at once, but the window manager's frame around it stays on the
// screen, blank, until the manager has read of it; pictures of the screen wait for that.
void wait_for_closed_frames(GdkDisplay* display) {
  const auto frames = std::exchange(closing_frames(), {});
  if (frames.empty() || !display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* x = gdk_x11_display_get_xdisplay(display);
  // Bounded: a window manager that keeps a frame up is not waited for beyond this.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (const ::Window frame : frames) {
    for (;;) {
      XWindowAttributes attributes{};
      gdk_x11_display_error_trap_push(display);
      const bool shown = XGetWindowAttributes(x, frame, &attributes) != 0 && attributes.map_state == IsViewable;
      gdk_x11_display_error_trap_pop_ignored(display);
      if (!shown || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

Status GtkWindowImpl::do_close() {
  remember_frame(window_);
  gtk_widget_destroy(window_);  // on_destroy reports it
  return ok();
}

void GtkWindowImpl::apply_fixed_size(int w, int h) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = w;
  geometry.min_height = geometry.max_height = h;
  const auto hints = static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, hints);
  // GTK only re-sends hints on its next configure; send them now so a shrink is
  // not refused by the old minimum.
  if (GdkWindow* g = gtk_widget_get_window(window_)) gdk_window_set_geometry_hints(g, &geometry, hints);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
}

}  // namespace halvora::shell::gtk
