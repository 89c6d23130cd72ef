#pragma once
// A container that asks for no size of its own and gives its child all of its
// allocation. A web view's minimum size follows its content, so a window holding the
// view directly could grow but never shrink again.
#include <gtk/gtk.h>

namespace halvora::shell::gtk {

// A new, floating view box. Main thread.
GtkWidget* view_box_new();

}  // namespace halvora::shell::gtk
