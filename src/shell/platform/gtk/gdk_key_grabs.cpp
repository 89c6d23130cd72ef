#include "shell/platform/gtk/gdk_key_grabs.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include "shell/platform/x11/xlib_compat.hpp"

#include "shell/log.hpp"

namespace halvora::shell {

// GDK's trap is per display and nests, so it does not touch the process-wide handler.
struct GdkKeyGrabs::Trap final : x11::ErrorTrap {
  explicit Trap(GdkDisplay* d) : display(d) {}
  void push() override { gdk_x11_display_error_trap_push(display); }
  int pop() override { return gdk_x11_display_error_trap_pop(display); }
  GdkDisplay* display;
};

Result<std::unique_ptr<KeyGrabber>> GdkKeyGrabs::create(EventSink on_event) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return make_error("global shortcuts need an X11 display");
  ::Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // A held key then repeats as presses only, which the grabs drop; GDK normally
  // has this on already.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(xdisplay, True, &supported);
  if (!supported) module_log("key_grabs").warn("detectable auto-repeat is not supported; held shortcuts will repeat");

  std::unique_ptr<GdkKeyGrabs> self(new GdkKeyGrabs());
  self->on_event_ = std::move(on_event);
  self->trap_ = std::make_unique<Trap>(display);
  self->grabs_ = std::make_unique<x11::KeyGrabs>(xdisplay, *self->trap_);
  GdkWindow* root = gdk_get_default_root_window();
  self->root_ = root;
  gdk_window_add_filter(root, reinterpret_cast<GdkFilterFunc>(&GdkKeyGrabs::filter), self.get());
  return std::unique_ptr<KeyGrabber>(std::move(self));
}

GdkKeyGrabs::~GdkKeyGrabs() {
  if (root_)
    gdk_window_remove_filter(static_cast<GdkWindow*>(root_), reinterpret_cast<GdkFilterFunc>(&GdkKeyGrabs::filter),
                             this);
  grabs_.reset();  // ungrabs while the trap still exists
}

int GdkKeyGrabs::filter(void* xevent, void*, void* data) {
  auto* self = static_cast<GdkKeyGrabs*>(data);
  auto* e = static_cast<XEvent*>(xevent);
  if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
  auto ev = self->grabs_->on_key(e->type == KeyPress, e->xkey.keycode, e->xkey.state);
  // Other key events (another grab owner in this process, modifier releases) go on.
  if (!ev) return GDK_FILTER_CONTINUE;
  if (self->on_event_) self->on_event_(*ev);
  return GDK_FILTER_REMOVE;
}

}  // namespace halvora::shell
