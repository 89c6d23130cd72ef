/*
 * Passes addresses and file locations to the desktop through GIO, turning GError failures into
 * Status messages. An address loses its mail attachment headers before it is launched. Revealing
 * an item asks the file manager over the session bus first, then falls back to launching the
 * folder handler on the parent folder. The calls block their thread until they finish.
 */
#include "shell/plugins/opener/launch.hpp"

#include <gio/gio.h>

#include "shell/glib_ptr.hpp"
#include "shell/plugins/opener/mailto.hpp"

namespace halvora::shell::plugins::opener {
namespace {

std::string message_of(const GError* e) { return e && e->message ? e->message : "unknown error"; }

Status show_items_over_dbus(const std::string& uri) {
  GError* raw = nullptr;
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GPtr<GError> error(raw);
  if (!bus) return make_error(message_of(error.get()));
  const gchar* uris[] = {uri.c_str(), nullptr};
  raw = nullptr;
  // `^as` takes the null-terminated array `uris` and the last `s` is an empty startup id; the call
  // gives up after 5000 ms.
  GPtr<GVariant> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw));
  error.reset(raw);
  if (!reply) return make_error(message_of(error.get()));
  return ok();
}

}  // namespace

Status open_with_default_handler(const std::string& url) {
  GError* raw = nullptr;
  const std::string safe = without_mail_attachments(url);
  const gboolean launched = g_app_info_launch_default_for_uri(safe.c_str(), nullptr, &raw);
  GPtr<GError> error(raw);
  if (!launched) return make_error("Failed to open url: " + message_of(error.get()));
  return ok();
}

Status reveal_in_file_manager(const std::filesystem::path& path) {
  if (!path.is_absolute()) return make_error("Failed to reveal item: the path is not absolute");
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return make_error("Failed to reveal item: the path does not exist");
  GPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GPtr<char> uri(g_file_get_uri(file.get()));
  // A failure here, a timeout included, is not reported: it leads to the fallback below.
  if (show_items_over_dbus(uri.get())) return ok();

  // No file manager service: open the parent folder with the folder handler.
  GPtr<GAppInfo> handler(g_app_info_get_default_for_type("inode/directory", FALSE));
  if (!handler) return make_error("Failed to reveal item: no file manager is installed");
  GPtr<GFile> parent(g_file_get_parent(file.get()));
  // The root has no parent and stands in for itself; the extra reference is needed because `file`
  // and `parent` each release one.
  if (!parent) parent.reset(G_FILE(g_object_ref(file.get())));
  GPtr<char> parent_uri(g_file_get_uri(parent.get()));
  // A one-node list on the stack that borrows the text of `parent_uri`, which must stay alive
  // until the launch returns.
  GList uris{parent_uri.get(), nullptr, nullptr};
  GError* raw = nullptr;
  const gboolean launched = g_app_info_launch_uris(handler.get(), &uris, nullptr, &raw);
  GPtr<GError> error(raw);
  if (!launched) return make_error("Failed to reveal item: " + message_of(error.get()));
  return ok();
}

}  // namespace halvora::shell::plugins::opener
