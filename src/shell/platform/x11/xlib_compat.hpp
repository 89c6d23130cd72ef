#pragma once
// Xlib as the rest of the tree can live with it: Xlib defines `Status` as a macro, and the
// shell has a type of that name. Include this in place of <X11/Xlib.h>, after any header
// that pulls Xlib in (gdk/gdkx.h, X11/XKBlib.h), so the macro is gone for what follows.
#include <X11/Xlib.h>
#undef Status
