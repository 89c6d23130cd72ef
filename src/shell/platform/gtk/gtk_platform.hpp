#pragma once
// The desktop platform on GTK3 + WebKitGTK 4.1 (X11 backend of GDK).
#include <memory>

#include "shell/platform/window_system.hpp"

namespace halvora::shell {

// Creates the GTK platform. Forces the X11 backend of GDK: key grabs and screen
// capture need it, also inside a Wayland session (through Xwayland).
std::unique_ptr<Platform> make_gtk_platform();

}  // namespace halvora::shell
