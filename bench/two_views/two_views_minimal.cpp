// Two blank web views in the shape of the program's windows: a transparent 600x54 bar
// ("main") and an opaque 800x600 window ("dashboard"), in one web context with its data
// under $XDG_DATA_HOME/two-views-minimal. Each page gets window.__HALVORA__.label, so the
// e2e harness finds the windows as it finds the program's.
//   two_views_minimal [--automation] [--separate-processes] [--accelerated-dashboard]
// By default the dashboard shares the bar's web process: one web process, as the program
// has at rest (its bar's page loads on the first show, in a process of its own; that shape
// is --separate-processes). The dashboard renders without hardware acceleration, as the
// program's; the bar keeps the default policy (it is transparent);
// the context uses the document-browser cache model.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

WebKitWebView* g_dashboard = nullptr;

WebKitWebView* on_create_view(WebKitAutomationSession*, gpointer) { return g_dashboard; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "two-views-minimal");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), nullptr);
}

void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

WebKitWebView* make_view(WebKitWebContext* context, WebKitWebView* related, const char* label, bool never_accelerate,
                         bool automation) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const std::string script = std::string("window.__HALVORA__ = Object.freeze({label: '") + label + "'});";
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, user_script);
  webkit_user_script_unref(user_script);
  WebKitSettings* settings = webkit_settings_new();
  if (never_accelerate)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view =
      related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm,
                                             "settings", settings, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                             "settings", settings, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  return view;
}

GtkWidget* make_window(WebKitWebView* view, int width, int height, bool transparent) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  if (transparent) {
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false, related = true, never_accelerate = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--automation"))
      automation = true;
    else if (!std::strcmp(argv[i], "--separate-processes"))
      related = false;
    else if (!std::strcmp(argv[i], "--accelerated-dashboard"))
      never_accelerate = false;
  }
  gtk_init(&argc, &argv);
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const std::string base = std::string(data_home ? data_home : "/tmp") + "/two-views-minimal/webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The program's cache model.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitWebView* bar = make_view(context, nullptr, "main", false, automation);
  g_dashboard = make_view(context, related ? bar : nullptr, "dashboard", never_accelerate, automation);
  GtkWidget* bar_window = make_window(bar, 600, 54, true);
  GtkWidget* dashboard_window = make_window(g_dashboard, 800, 600, false);
  // The program's title, so the benches find the window on screen the same way.
  gtk_window_set_title(GTK_WINDOW(dashboard_window), "Halvo AI - Dashboard");
  webkit_web_view_load_html(bar, "<!doctype html><html style='background:transparent'><body></body></html>",
                            "about:blank");
  // One line of text, so the page has a first contentful paint to report.
  webkit_web_view_load_html(g_dashboard, "<!doctype html><html><body><p>Dashboard</p></body></html>", "about:blank");
  // Like the program: the bar is built but hidden, the dashboard is what shows.
  gtk_widget_realize(bar_window);
  gtk_widget_show_all(dashboard_window);
  gtk_main();
  return 0;
}
