#pragma once
// WebDriver control of the web views (through WebKitWebDriver), for end-to-end tests.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/platform/gtk/gobject_ptr.hpp"

namespace halvora::shell::gtk {

// Allows automation sessions in a web context for as long as it lives; each new
// session drives the view `view_for_session` answers (none when it answers null).
// Create and destroy on the main thread.
class Automation {
 public:
  Automation(WebKitWebContext* context, std::string app_name, std::string version,
             std::function<WebKitWebView*()> view_for_session);
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

 private:
  static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_view(WebKitAutomationSession*, gpointer self);

  std::string app_name_;
  std::string version_;  // "major.minor.micro"
  std::function<WebKitWebView*()> view_for_session_;
  SignalConnections signals_;  // last: disconnected before the rest goes
};

}  // namespace halvora::shell::gtk
