#pragma once
// WebDriver control of the web views (through WebKitWebDriver), for end-to-end tests.
#include <webkit2/webkit2.h>
#undef Status

#include <functional>
#include <string>

namespace halvora::shell::gtk {

struct AutomationTarget {
  std::string app_name;
  std::string version;  // "major.minor.micro"
  // The view a new session drives; null when there is none.
  std::function<WebKitWebView*()> view_for_session;
};

// Allows automation sessions in `context`. `target` must outlive the context. Main thread.
void allow_automation(WebKitWebContext* context, AutomationTarget* target);

}  // namespace halvora::shell::gtk
