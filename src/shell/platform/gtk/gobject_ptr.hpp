#pragma once
// Owning handles for GTK and WebKit: GPtr<T> (shell/glib_ptr.hpp) with the release of
// WebKit's boxed types, and SignalConnections, which keeps the signal handlers an
// owner connected until the owner goes. Main thread.
#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <list>

#include "shell/glib_ptr.hpp"

namespace halvora::shell {

template <>
struct Unref<WebKitUserScript> {
  void operator()(WebKitUserScript* p) const { webkit_user_script_unref(p); }
};
template <>
struct Unref<WebKitApplicationInfo> {
  void operator()(WebKitApplicationInfo* p) const { webkit_application_info_unref(p); }
};
template <>
struct Unref<WebKitScriptMessageReply> {
  void operator()(WebKitScriptMessageReply* p) const { webkit_script_message_reply_unref(p); }
};

}  // namespace halvora::shell

namespace halvora::shell::gtk {

// Signal handlers disconnected together, at the latest when this object is destroyed.
// It keeps no instance alive: an instance disposed first takes its handlers with it.
class SignalConnections {
 public:
  SignalConnections() = default;
  ~SignalConnections() { disconnect_all(); }
  SignalConnections(const SignalConnections&) = delete;
  SignalConnections& operator=(const SignalConnections&) = delete;

  void connect(gpointer instance, const char* signal, GCallback handler, gpointer data) {
    auto& entry = entries_.emplace_back(Entry{G_OBJECT(instance), g_signal_connect(instance, signal, handler, data)});
    g_object_add_weak_pointer(entry.instance, reinterpret_cast<gpointer*>(&entry.instance));
  }
  void disconnect_all() {
    for (auto& entry : entries_) {
      if (!entry.instance) continue;
      g_signal_handler_disconnect(entry.instance, entry.handler);
      g_object_remove_weak_pointer(entry.instance, reinterpret_cast<gpointer*>(&entry.instance));
    }
    entries_.clear();
  }

 private:
  struct Entry {
    GObject* instance;  // cleared by GLib when the instance is disposed
    gulong handler;
  };
  std::list<Entry> entries_;  // a list: GLib holds the address of each entry's pointer
};

}  // namespace halvora::shell::gtk
