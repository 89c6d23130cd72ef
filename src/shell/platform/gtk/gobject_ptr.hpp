#pragma once
// Owning pointers for GLib and WebKit handles: one reference or allocation each,
// released with the type's own function.
#include <glib-object.h>

#include <memory>

namespace halvora::shell::gtk {

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

}  // namespace halvora::shell::gtk
