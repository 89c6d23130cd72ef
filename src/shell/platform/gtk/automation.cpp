/*
 * Lets WebDriver sessions run in a web context and hands each one a view chosen by the owner's
 * callback. The context's signal leads to on_started, which describes the application and then
 * connects to the session's own request for a view. Both handlers hold this object as a raw
 * pointer, so signals_ must disconnect them before it goes.
 */
#include "shell/platform/gtk/automation.hpp"

#include <cstdio>

namespace halvora::shell::gtk {

Automation::Automation(WebKitWebContext* context, std::string app_name, std::string version,
                       std::function<WebKitWebView*()> view_for_session)
    : app_name_(std::move(app_name)), version_(std::move(version)), view_for_session_(std::move(view_for_session)) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  signals_.connect(context, "automation-started", G_CALLBACK(&Automation::on_started), this);
}

void Automation::on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* a = static_cast<Automation*>(self);
  GPtr<WebKitApplicationInfo> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), a->app_name_.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts the text lacks keep their 0: "1.4" gives 1, 4, 0.
  std::sscanf(a->version_.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info.get(), major, minor, micro);
  webkit_automation_session_set_application_info(session, info.get());
  a->signals_.connect(session, "create-web-view", G_CALLBACK(&Automation::on_create_view), self);
}

WebKitWebView* Automation::on_create_view(WebKitAutomationSession*, gpointer self) {
  auto* a = static_cast<Automation*>(self);
  return a->view_for_session_ ? a->view_for_session_() : nullptr;
}

}  // namespace halvora::shell::gtk
