#pragma once
// Owning handles for GLib and GObject: GPtr<T> holds one reference (or one
// allocation) and releases it with T's own function. For the modules that link GLib
// (the platform's GTK code, the keychain, the opener, the sound settings); the
// shell's core includes no GLib header.
#include <glib-object.h>

#include <memory>

namespace halvora::shell {

// GObject-derived types drop a reference; the boxed and plain types name their own
// release (WebKit's boxed types: shell/platform/gtk/gobject_ptr.hpp).
template <class T>
struct Unref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <>
struct Unref<char> {
  void operator()(char* p) const { g_free(p); }
};
template <>
struct Unref<GError> {
  void operator()(GError* p) const { g_error_free(p); }
};
template <>
struct Unref<GBytes> {
  void operator()(GBytes* p) const { g_bytes_unref(p); }
};
template <>
struct Unref<GHashTable> {
  void operator()(GHashTable* p) const { g_hash_table_unref(p); }
};
template <>
struct Unref<GVariant> {
  void operator()(GVariant* p) const { g_variant_unref(p); }
};

template <class T>
using GPtr = std::unique_ptr<T, Unref<T>>;

}  // namespace halvora::shell
