// The window's place, size and state on the desktop: geometry in physical pixels (GTK's
// logical ones times the scale), show and hide that keep a hidden window's position,
// focus, and the window manager's hints.
#include "shell/platform/gtk/gtk_window.hpp"

#include <gdk/gdkx.h>
#include "shell/platform/x11/xlib_compat.hpp"

#include <algorithm>
#include <cmath>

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

Status GtkWindowImpl::do_start_dragging() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("No pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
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
// from taking it when offered. The focus it holds goes to the root window (not PointerRoot,
// after which a window manager may leave nothing focused): the window manager then falls
// back to its next window, and without one the keys reach the window under the pointer.
Status GtkWindowImpl::do_set_ignore_keyboard(bool ignore) {
  GtkWindow* win = GTK_WINDOW(window_);
  ignores_keyboard_ = ignore;
  gtk_window_set_accept_focus(win, ignore ? FALSE : options_.focusable);
  GdkWindow* g = gtk_widget_get_window(window_);
  if (!ignore || !g || !gtk_widget_get_mapped(window_)) return ok();
  GdkDisplay* display = gtk_widget_get_display(window_);
  if (!GDK_IS_X11_DISPLAY(display)) return make_error("No X11 display");
  // GTK learns of a focus change only from the event, which may still be on its way.
  Display* x = gdk_x11_display_get_xdisplay(display);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  if (focus != gdk_x11_window_get_xid(g) && !gtk_window_has_toplevel_focus(win)) return ok();
  XSetInputFocus(x, DefaultRootWindow(x), RevertToPointerRoot, CurrentTime);
  gdk_display_flush(display);
  return ok();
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

Status GtkWindowImpl::do_close() {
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
