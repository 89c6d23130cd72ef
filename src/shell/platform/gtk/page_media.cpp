/*
 * Answers a page's permission requests and saves its downloads to disk. A permission is decided at
 * once from the request's kind, the page's address and the caller's microphone flag. A download
 * runs through WebKit's signals instead: one handler picks the destination, another keeps the
 * failure reason, and the last reports the outcome to the host. These handlers share one record
 * tied to the download, whose error text, empty or not, decides between success and failure.
 */
#include "shell/platform/gtk/page_media.hpp"

#include <glib/gstdio.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "shell/download_name.hpp"
#include "shell/log.hpp"
#include "shell/platform/gtk/app_scheme.hpp"
#include "shell/platform/gtk/gobject_ptr.hpp"

namespace halvora::shell::gtk {
namespace {

std::filesystem::path download_folder() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::filesystem::path home = g_get_home_dir();
  // GLib answers the home folder itself when no download folder is configured.
  if (special && *special && std::filesystem::path(special) != home) return special;
  // Also reached when GLib gives null or an empty string. With the home folder /home/u this yields
  // /home/u/Downloads, which need not exist yet: on_decide_destination creates it.
  return home / "Downloads";
}

struct DownloadWatch {
  std::string label;
  // Borrowed, may be null: then nobody is told of the end, and a failure is only logged.
  WindowHost* host = nullptr;
  std::string path;
  // Empty means success so far; the first reason written stays.
  std::string error;
};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* watch = static_cast<DownloadWatch*>(data);
  const std::filesystem::path folder = download_folder();
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    watch->error = "cannot create the download folder " + folder.string();
    webkit_download_cancel(download);
    return TRUE;
  }
  auto taken = [](const std::filesystem::path& p) {
    std::error_code ec;
    // Does not follow links, so a dangling link counts as taken. So does a path whose status
    // cannot be read, since its type is then not `not_found`.
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
  };
  auto path = unique_download_path(folder, safe_download_name(suggested ? suggested : ""), taken);
  if (!path) {
    watch->error = "no free file name in " + folder.string();
    webkit_download_cancel(download);
    return TRUE;
  }
  watch->path = path->string();
  GPtr<char> uri(g_filename_to_uri(watch->path.c_str(), nullptr, nullptr));
  if (!uri) {
    watch->error = "bad download path";
    webkit_download_cancel(download);
    return TRUE;
  }
  // A file that appears after the check makes the download fail instead of being replaced.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* watch = static_cast<DownloadWatch*>(data);
  // Cancelling in on_decide_destination also ends up here, and its more exact reason must not be
  // overwritten.
  if (watch->error.empty()) watch->error = error && error->message ? error->message : "download failed";
}

// WebKit emits this after "failed" too, so both outcomes are reported from here, once.
void on_finished(WebKitDownload*, gpointer data) {
  auto* watch = static_cast<DownloadWatch*>(data);
  if (!watch->error.empty()) module_log("window_system").warn("download not saved: {}", watch->error);
  if (watch->host) watch->host->on_download_ended(watch->label, watch->error.empty() ? watch->path : "", watch->error);
}

}  // namespace

void decide_permission(WebKitPermissionRequest* request, const char* page_uri, bool microphone_allowed) {
  const bool trusted = microphone_allowed && is_app_uri(page_uri);
  bool allow = false;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Audio alone passes: a request for microphone and camera together is denied whole.
    allow = trusted && webkit_user_media_permission_is_for_audio_device(media) &&
            !webkit_user_media_permission_is_for_video_device(media) &&
            !webkit_user_media_permission_is_for_display_device(media);
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    // Device names let the page find the chosen microphone by its label.
    allow = trusted;
  }
  if (allow)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
}

void save_download(WebKitDownload* download, const std::string& label, WindowHost* host) {
  auto* watch = new DownloadWatch{label, host, {}, {}};
  // The watch lives as long as the download object; its handlers go with it.
  g_object_set_data_full(G_OBJECT(download), "halvora-download", watch,
                         [](gpointer p) { delete static_cast<DownloadWatch*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), watch);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), watch);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), watch);
}

}  // namespace halvora::shell::gtk
