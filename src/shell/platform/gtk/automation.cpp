#include "shell/platform/gtk/automation.hpp"

#include <cstdio>

namespace halvora::shell::gtk {
namespace {

WebKitWebView* on_create_view(WebKitAutomationSession*, gpointer data) {
  auto* target = static_cast<AutomationTarget*>(data);
  return target->view_for_session ? target->view_for_session() : nullptr;
}

void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* target = static_cast<AutomationTarget*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, target->app_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(target->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, AutomationTarget* target) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(&on_started), target);
}

}  // namespace halvora::shell::gtk
