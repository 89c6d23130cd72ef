#pragma once
// What pages may do with the desktop's media beyond the bridge: the microphone
// (audio capture only, app pages of windows that allow it) and downloads (saved
// under the user's download folder, never over an existing file).
#include <webkit2/webkit2.h>

#include <string>

#include "shell/platform/window_system.hpp"

namespace halvora::shell::gtk {

// Answers the request: allows audio-only capture and the device list that comes
// with it for an app page of a window that allows the microphone; refuses every
// other permission. Main thread.
void decide_permission(WebKitPermissionRequest* request, const char* page_uri, bool microphone_allowed);

// Takes over a download started by `label`'s page: picks a free name in the
// download folder and tells `host` how it ended. Main thread.
void save_download(WebKitDownload* download, const std::string& label, WindowHost* host);

}  // namespace halvora::shell::gtk
