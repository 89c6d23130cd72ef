/*
 * Turns XRandR's active monitors on the default root window into Monitor entries, then fills the
 * gaps so that a successful answer holds at least one entry and at least one primary.
 */
#include "shell/platform/x11/monitors.hpp"

#include <X11/extensions/Xrandr.h>
#include "shell/platform/x11/xlib_compat.hpp"

#include <algorithm>
#include <memory>

namespace halvora::shell::x11 {

Result<std::vector<Monitor>> list_monitors(Display* display) {
  if (!display) return make_error("No X display");
  std::vector<Monitor> out;
  ::Window root = DefaultRootWindow(display);
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(display, &event_base, &error_base)) {
    int count = 0;
    std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> monitors(XRRGetMonitors(display, root, True, &count),
                                                                         &XRRFreeMonitors);
    // A null list skips the loop whatever count holds, and so leads to the whole-screen entry
    // further down.
    for (int i = 0; monitors && i < count; ++i) {
      const XRRMonitorInfo& m = monitors.get()[i];
      Monitor mon;
      // Atom 0 stands for no name and is not looked up. A monitor whose name cannot be had is
      // still listed, because its position and size are what the callers cannot do without. The
      // string is Xlib's allocation, hence XFree.
      if (char* name = m.name ? XGetAtomName(display, m.name) : nullptr) {
        mon.name = name;
        XFree(name);
      }
      mon.position = {m.x, m.y};
      mon.size = {static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height)};
      mon.primary = m.primary != 0;
      out.push_back(std::move(mon));
    }
  }
  // X11 allows no primary output at all (Xvfb has none); like GDK, take the first
  // monitor then, as the desktop's primary always exists elsewhere.
  if (!out.empty() && std::none_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; }))
    out.front().primary = true;
  if (out.empty()) {
    Monitor whole;
    whole.name = "screen";
    whole.size = {static_cast<std::uint32_t>(DisplayWidth(display, DefaultScreen(display))),
                  static_cast<std::uint32_t>(DisplayHeight(display, DefaultScreen(display)))};
    whole.primary = true;
    out.push_back(whole);
  }
  return out;
}

}  // namespace halvora::shell::x11
