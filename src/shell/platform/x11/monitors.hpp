#pragma once
// The monitor list as XRandR reports it. GDK ignores monitors without an output
// (set with `xrandr --setmonitor ... none`) and may disagree about the primary one,
// so the application's list comes from here.
#include <vector>

#include "shell/platform/window_system.hpp"

typedef struct _XDisplay Display;

namespace halvora::shell::x11 {

// Monitors of the default screen's root window, in XRandR order. When XRandR offers
// none, the whole screen is one primary monitor; when none is marked primary, the
// first one is. scale_factor is left at 1.
Result<std::vector<Monitor>> list_monitors(Display* display);

}  // namespace halvora::shell::x11
