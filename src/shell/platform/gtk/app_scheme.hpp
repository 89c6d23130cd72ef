#pragma once
// The app:// scheme: the embedded front end served to the web views from memory.
#include <webkit2/webkit2.h>

#include <string>

#include "shell/platform/window_system.hpp"

namespace halvora::shell::gtk {

inline constexpr const char* kAppOrigin = "app://localhost";

// Whether `uri` (null allowed) is the application's origin or a page below it.
bool is_app_uri(const char* uri);
// The full address of an application path ("/" when empty).
std::string app_uri(const std::string& path);

// Serves `assets` under app:// in `context`, marked secure and CORS-enabled; a path
// it does not resolve fails as not found. Main thread.
void register_app_scheme(WebKitWebContext* context, AssetResolver assets);

}  // namespace halvora::shell::gtk
