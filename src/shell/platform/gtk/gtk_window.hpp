#pragma once
// One top-level GTK window holding one web view, which shows an application page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "shell/platform/gtk/gobject_ptr.hpp"
#include "shell/platform/window_system.hpp"

namespace halvora::shell::gtk {

class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  GtkWindowImpl(Platform& platform, WindowOptions options) : platform_(platform), options_(std::move(options)) {}
  ~GtkWindowImpl() override;

  // `related`: a view whose web process this one shares, or null for a process of its own.
  Status build(WebKitWebContext* context, WebKitWebView* related, bool automation, WindowHost* host);

  const std::string& label() const override { return options_.label; }
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<double> scale_factor() const override;
  Result<bool> is_visible() const override {
    if (!alive()) return gone();
    return static_cast<bool>(gtk_widget_get_visible(window_));
  }
  Result<bool> is_focused() const override {
    if (!alive()) return gone();
    return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window_)));
  }
  Result<bool> is_always_on_top() const override {
    if (!alive()) return gone();
    return always_on_top_;
  }
  Result<bool> is_decorated() const override {
    if (!alive()) return gone();
    return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(window_)));
  }
  Result<bool> is_resizable() const override {
    if (!alive()) return gone();
    return options_.resizable;
  }
  Result<std::string> title() const override {
    if (!alive()) return gone();
    const char* t = gtk_window_get_title(GTK_WINDOW(window_));
    return std::string(t ? t : "");
  }
  Result<std::optional<Monitor>> current_monitor() const override;

  Status set_position(PhysicalPosition p) override;
  Status set_inner_size(LogicalSize s) override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status set_always_on_top(bool enabled) override {
    if (!alive()) return gone();
    gtk_window_set_keep_above(GTK_WINDOW(window_), enabled);
    always_on_top_ = enabled;
    return ok();
  }
  Status set_skip_taskbar(bool skip) override {
    if (!alive()) return gone();
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), skip);
    return ok();
  }
  Status start_dragging() override;
  Status close() override {
    if (!alive()) return gone();
    gtk_widget_destroy(window_);
    return ok();
  }
  void deliver_event(const std::string& name, std::uint64_t event_id, const std::string& payload_json) override;

  WebKitWebView* view() const { return view_; }

 private:
  static Error gone() { return make_error("window destroyed"); }
  void apply_fixed_size(int w, int h) {
    GdkGeometry geometry{};
    geometry.min_width = geometry.max_width = w;
    geometry.min_height = geometry.max_height = h;
    const auto hints = static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, hints);
    // GTK only re-sends hints on its next configure; send them now so a shrink is
    // not refused by the old minimum.
    if (GdkWindow* g = gtk_widget_get_window(window_)) gdk_window_set_geometry_hints(g, &geometry, hints);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
  }
  bool alive() const { return window_ != nullptr; }
  int scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);

  Platform& platform_;  // posts replies, lists monitors
  WindowOptions options_;
  WindowHost* host_ = nullptr;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  GPtr<WebKitUserContentManager> ucm_;
  bool always_on_top_ = false;
  std::optional<PhysicalPosition> hidden_position_;
  std::deque<std::chrono::steady_clock::time_point> crashes_;
};

}  // namespace halvora::shell::gtk
