#include "shell/platform/gtk/gtk_platform.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// Xlib defines Status as a macro; the shell has a type of that name.
#undef Status

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/json_depth.hpp"
#include "shell/log.hpp"
#include "shell/platform/gtk/bridge_script.hpp"
#include "shell/platform/gtk/gdk_key_grabs.hpp"
#include "shell/platform/gtk/page_media.hpp"
#include "shell/platform/x11/monitors.hpp"

namespace halvora::shell {
namespace {

constexpr const char* kOrigin = "app://localhost";

// Sent with every page of the app scheme. The pages render model output (Markdown,
// diagrams, math), so no script but the app's own may run: no inline or injected
// script, no eval, no plugins, and no frame at all (the bridge trusts a call by the
// view's top-level address). Inline styles stay: the diagram and math libraries set
// them. Connections go anywhere (providers are the user's choice).
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'; frame-src 'none'; "
    "child-src 'none'; frame-ancestors 'none'; worker-src 'self' blob:; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' data: blob:; "
    "connect-src * 'self' data: blob:; base-uri 'self'; form-action 'none'";

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

bool is_app_uri(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u == kOrigin || u.substr(0, std::char_traits<char>::length(kOrigin) + 1) == std::string(kOrigin) + "/";
}

// A container that asks for no size of its own and gives its child all of its
// allocation. A web view's minimum size follows its content, so a window holding the
// view directly could grow but never shrink again.
struct ViewBox {
  GtkBin parent;
};
struct ViewBoxClass {
  GtkBinClass parent_class;
};
G_DEFINE_TYPE(ViewBox, view_box, GTK_TYPE_BIN)

void view_box_preferred(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 1;
  *natural = 1;
}
void view_box_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget)); child && gtk_widget_get_visible(child)) {
    gint ignored_min = 0, ignored_nat = 0;
    gtk_widget_get_preferred_width(child, &ignored_min, &ignored_nat);
    gtk_widget_get_preferred_height(child, &ignored_min, &ignored_nat);
    gtk_widget_size_allocate(child, allocation);
  }
}
void view_box_class_init(ViewBoxClass* klass) {
  auto* w = GTK_WIDGET_CLASS(klass);
  w->get_preferred_width = view_box_preferred;
  w->get_preferred_height = view_box_preferred;
  w->size_allocate = view_box_allocate;
}
void view_box_init(ViewBox* box) { gtk_widget_set_has_window(GTK_WIDGET(box), FALSE); }
GtkWidget* view_box_new() { return GTK_WIDGET(g_object_new(view_box_get_type(), nullptr)); }

class GtkPlatform;

class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  GtkWindowImpl(GtkPlatform& platform, WindowOptions options) : platform_(platform), options_(std::move(options)) {}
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
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);

  GtkPlatform& platform_;
  WindowOptions options_;
  WindowHost* host_ = nullptr;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  GPtr<WebKitUserContentManager> ucm_;
  bool always_on_top_ = false;
  std::optional<PhysicalPosition> hidden_position_;
  std::deque<std::chrono::steady_clock::time_point> crashes_;
};

class GtkPlatform final : public Platform {
 public:
  ~GtkPlatform() override = default;
  Status init(const PlatformOptions& options) override;
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  Result<std::vector<Monitor>> monitors() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<PhysicalPosition> cursor_position() override;
  void post(std::function<void()> fn) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  Result<std::unique_ptr<KeyGrabber>> create_key_grabber(KeyGrabber::EventSink sink) override {
    return GdkKeyGrabs::create(std::move(sink));
  }
  void sync_display() override {
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
  }

  const PlatformOptions& options() const { return options_; }
  WebKitWebContext* context() const { return context_.get(); }
  std::vector<std::weak_ptr<GtkWindowImpl>>& views() { return windows_; }

 private:
  static gboolean drain(gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  WebKitWebView* related_view_for(const std::string& label);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

  PlatformOptions options_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  GPtr<WebKitWebsiteDataManager> data_manager_;
  GPtr<WebKitWebContext> context_;
  std::vector<std::weak_ptr<GtkWindowImpl>> windows_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  std::atomic<int> exit_code_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> quit_requested_{false};
};

// --- platform ---------------------------------------------------------------------

Status GtkPlatform::init(const PlatformOptions& options) {
  options_ = options;
  main_thread_ = std::this_thread::get_id();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the X display (is DISPLAY set?)");

  if (!options.icon_png.empty()) {
    GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    const auto* bytes = reinterpret_cast<const guchar*>(options.icon_png.data());
    if (gdk_pixbuf_loader_write(loader.get(), bytes, options.icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(icon);
    }
  }
  const std::string base = options.data_dir + "/webview";
  data_manager_.reset(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                      (base + "/cache").c_str(), nullptr));
  context_.reset(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
  webkit_web_context_register_uri_scheme(context_.get(), "app", &GtkPlatform::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(&GtkPlatform::on_download_started), this);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&GtkPlatform::on_automation_started), this);
  }
  return ok();
}

void GtkPlatform::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset = p->options_.assets ? p->options_.assets(path ? path : "/") : std::nullopt;
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = asset->bytes.size();
  GBytes* bytes = g_bytes_new(asset->bytes.data(), size);
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void GtkPlatform::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, p->options_.app_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(p->options_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkPlatform::on_automation_create_view), self);
}

WebKitWebView* GtkPlatform::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  for (auto& weak : p->windows_)
    if (auto w = weak.lock(); w && w->view()) return w->view();
  return nullptr;
}

// The dashboard shares the overlay's web process: one process fewer at rest (tens of
// MiB) and a faster first paint, as the second page does not wait for a process launch.
WebKitWebView* GtkPlatform::related_view_for(const std::string& label) {
  if (label != "dashboard") return nullptr;
  for (auto& weak : windows_)
    if (auto w = weak.lock(); w && w->label() == "main" && w->view()) return w->view();
  return nullptr;
}

void GtkPlatform::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  WebKitWebView* view = webkit_download_get_web_view(download);
  for (auto& weak : p->windows_) {
    auto w = weak.lock();
    if (!w || !view || w->view() != view || !is_app_uri(webkit_web_view_get_uri(view))) continue;
    gtk::save_download(download, w->label(), p->options_.host);
    return;
  }
  module_log("window_system").warn("download refused: it did not come from an application page");
  webkit_download_cancel(download);
}

Result<std::shared_ptr<Window>> GtkPlatform::create_window(const WindowOptions& options) {
  auto w = std::make_shared<GtkWindowImpl>(*this, options);
  if (auto s = w->build(context_.get(), related_view_for(options.label), options_.automation, options_.host); !s)
    return s.error();
  std::erase_if(windows_, [](const auto& weak) { return weak.expired(); });
  windows_.push_back(w);
  return std::shared_ptr<Window>(w);
}

Result<std::vector<Monitor>> GtkPlatform::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return make_error("No X11 display");
  auto list = x11::list_monitors(GDK_DISPLAY_XDISPLAY(display));
  if (!list) return list;
  for (auto& m : *list) {
    GdkMonitor* g = gdk_display_get_monitor_at_point(display, m.position.x + static_cast<int>(m.size.width / 2),
                                                     m.position.y + static_cast<int>(m.size.height / 2));
    m.scale_factor = g ? gdk_monitor_get_scale_factor(g) : 1;
  }
  return list;
}

Result<std::optional<Monitor>> GtkPlatform::primary_monitor() {
  auto list = monitors();
  if (!list) return list.error();
  for (const auto& m : *list)
    if (m.primary) return std::optional<Monitor>(m);
  return std::optional<Monitor>{};
}

Result<PhysicalPosition> GtkPlatform::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("No pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkScreen* screen = gdk_screen_get_default();
  int scale = screen ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

void GtkPlatform::post(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    if (!drain_scheduled_) drain_scheduled_ = schedule = true;
  }
  if (schedule) g_main_context_invoke(nullptr, &GtkPlatform::drain, this);
}

gboolean GtkPlatform::drain(gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(p->queue_mutex_);
    batch.swap(p->queue_);
    p->drain_scheduled_ = false;
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (const std::exception& e) {
      module_log("window_system").error("main-loop task failed: {}", e.what());
    }
  }
  return G_SOURCE_REMOVE;
}

int GtkPlatform::run(std::function<void()> on_ready) {
  running_ = true;
  post(std::move(on_ready));
  if (!quit_requested_) gtk_main();
  running_ = false;
  return exit_code_.load();
}

void GtkPlatform::quit(int code) {
  exit_code_ = code;
  quit_requested_ = true;
  if (is_main_thread()) {
    if (gtk_main_level() > 0) gtk_main_quit();
  } else {
    post([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }
}

// --- window ---------------------------------------------------------------------

GtkWindowImpl::~GtkWindowImpl() {
  if (window_) {
    GtkWidget* w = window_;
    window_ = nullptr;
    gtk_widget_destroy(w);
  }
}

Status GtkWindowImpl::build(WebKitWebContext* context, WebKitWebView* related, bool automation, WindowHost* host) {
  host_ = host;
  ucm_.reset(webkit_user_content_manager_new());
  const std::string script = gtk::bridge_script(options_.label);
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm_.get(), user_script);
  webkit_user_script_unref(user_script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm_.get(), "ipc", nullptr))
    return make_error("cannot register the bridge");
  g_signal_connect(ucm_.get(), "script-message-with-reply-received::ipc", G_CALLBACK(&GtkWindowImpl::on_message), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Opaque pages render without the compositor's layer tree: less memory at rest and an
  // earlier first paint. A transparent page keeps it: without it, old paints stay in
  // the see-through parts of the window.
  if (!options_.transparent)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Each view keeps its own user-content manager, so a message still names its window.
  view_ = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                 ucm_.get(), "settings", settings, "is-controlled-by-automation",
                                                 automation ? TRUE : FALSE, nullptr))
                  : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                 ucm_.get(), "settings", settings, "is-controlled-by-automation",
                                                 automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, options_.title.c_str());
  gtk_window_set_decorated(win, options_.decorations);
  // A non-resizable GTK window ignores later resizes and its default size, so fixed
  // sizes are kept with min = max geometry hints on a resizable window instead.
  gtk_window_set_resizable(win, TRUE);
  gtk_window_set_accept_focus(win, options_.focusable);
  gtk_window_set_focus_on_map(win, options_.focus);
  gtk_window_set_deletable(win, options_.closable);
  gtk_window_set_default_size(win, static_cast<int>(options_.size.width), static_cast<int>(options_.size.height));
  if (!options_.resizable) {
    apply_fixed_size(static_cast<int>(options_.size.width), static_cast<int>(options_.size.height));
  } else if (options_.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(options_.min_size->width);
    geometry.min_height = static_cast<int>(options_.min_size->height);
    gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window.halvora-transparent { background-color: transparent; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(window_), "halvora-transparent");
    g_object_unref(css);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_window_set_skip_taskbar_hint(win, options_.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, options_.skip_taskbar);
  gtk_window_set_keep_above(win, options_.always_on_top);
  always_on_top_ = options_.always_on_top;
  if (options_.visible_on_all_workspaces) gtk_window_stick(win);
  if (options_.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  GtkWidget* box = view_box_new();
  gtk_container_add(GTK_CONTAINER(box), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(box);
  if (options_.position) set_position(*options_.position);

  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);
  g_signal_connect(view_, "close", G_CALLBACK(&GtkWindowImpl::on_view_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWindowImpl::on_web_process_terminated), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowImpl::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWindowImpl::on_load_changed), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkWindowImpl::on_permission_request), this);

  const std::string uri = std::string(kOrigin) + (options_.url.empty() ? "/" : options_.url);
  webkit_web_view_load_uri(view_, uri.c_str());
  if (options_.visible) {
    gtk_widget_show(window_);
    if (options_.focus) gtk_window_present(win);
  }
  return ok();
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  auto keep = w->shared_from_this();
  bool prevent = w->host_ && w->host_->on_window_event(w->label(), WindowEvent::close_requested);
  return prevent ? TRUE : FALSE;  // FALSE lets GTK destroy the window
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (!w->window_) return;
  w->window_ = nullptr;
  w->view_ = nullptr;
  std::string label = w->label();
  if (w->host_) w->host_->on_window_event(label, WindowEvent::destroyed);  // may drop the last reference
}

void GtkWindowImpl::on_view_close(WebKitWebView*, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (w->window_) gtk_widget_destroy(w->window_);
}

gboolean GtkWindowImpl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  const bool trusted = w->view_ && is_app_uri(webkit_web_view_get_uri(w->view_));
  // Nothing (null) when the page's value does not serialise or nests too deep. The
  // bridge script posts its calls as JSON text: copying one string out of the page is
  // far cheaper than walking a large value (a batch of statements) property by property.
  Json message;
  if (char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0)) {
    if (auto parsed = parse_json_bounded(text)) message = std::move(*parsed);
    g_free(text);
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  GtkPlatform* platform = &w->platform_;
  Responder responder(
      [platform, reply, js](Answer answer) {
        // Replies always go back through the main loop, in order with events.
        platform->post([reply, js, answer = std::move(answer)]() mutable {
          if (answer.ok) {
            // The value goes as its JSON text, which the bridge script parses: a string
            // crosses to the web process as one copy, where a value built here would be
            // serialised member by member (seconds for ten thousand rows). ASCII-only
            // text stays a compact one-byte string on both sides.
            const std::string text = answer.json_text
                                         ? std::move(*answer.json_text)
                                         : answer.value.dump(-1, ' ', true, Json::error_handler_t::replace);
            JSCValue* v = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, v);
            if (v) g_object_unref(v);
          } else {
            webkit_script_message_reply_return_error_message(reply, answer.error.c_str());
          }
          webkit_script_message_reply_unref(reply);
          g_object_unref(js);
        });
      },
      Responder::Takes::json_text);
  if (w->host_) w->host_->on_page_call(w->label(), trusted, std::move(message), std::move(responder));
  return TRUE;
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) return FALSE;
  // The pages' own blob links are files they offer (an export): save them, never show them.
  if (uri && std::string_view(uri).substr(0, 5) == "blob:" && is_app_uri(uri + 5)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (uri && std::string_view(uri).substr(0, 11) == "about:blank") {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  // A link the user followed leaves through the opener; the window stays on the app.
  if (uri && w->host_ && webkit_navigation_action_is_user_gesture(action))
    w->host_->on_external_navigation(w->label(), uri);
  return TRUE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  if (event == WEBKIT_LOAD_STARTED && w->host_) w->host_->on_page_reset(w->label());
}

// The page's process died (with a shared process, both windows' pages die together).
// Everything kept lives in this process or on disk, so the window just loads its page
// again; a page that keeps crashing is left blank rather than reloaded in a loop.
void GtkWindowImpl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  auto keep = w->shared_from_this();
  if (w->window_ && w->host_) w->host_->on_window_event(w->label(), WindowEvent::page_terminated);
  // The host may have closed the window (a selection window is not worth a reload).
  if (!w->window_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const auto now = std::chrono::steady_clock::now();
  while (!w->crashes_.empty() && now - w->crashes_.front() > std::chrono::minutes(1)) w->crashes_.pop_front();
  w->crashes_.push_back(now);
  if (w->crashes_.size() > 3) {
    module_log("window_system").error("the page of window {} keeps crashing; not reloading it again", w->label());
    return;
  }
  module_log("window_system")
      .warn("the page of window {} ended ({}); reloading it", w->label(),
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
  const std::string uri = std::string(kOrigin) + (w->options_.url.empty() ? "/" : w->options_.url);
  webkit_web_view_load_uri(view, uri.c_str());
}

gboolean GtkWindowImpl::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  auto* w = static_cast<GtkWindowImpl*>(self);
  gtk::decide_permission(request, webkit_web_view_get_uri(view), w->options_.microphone);
  return TRUE;
}

Result<PhysicalPosition> GtkWindowImpl::outer_position() const {
  if (!alive()) return gone();
  if (!gtk_widget_get_visible(window_) && hidden_position_) return *hidden_position_;
  int x = 0, y = 0;
  GdkWindow* g = gtk_widget_get_window(window_);
  if (g && gtk_widget_get_mapped(window_)) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(g, &r);
    x = r.x;
    y = r.y;
  } else {
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  }
  return PhysicalPosition{x * scale(), y * scale()};
}

Result<PhysicalPosition> GtkWindowImpl::inner_position() const {
  if (!alive()) return gone();
  GdkWindow* g = gtk_widget_get_window(window_);
  int x = 0, y = 0;
  if (g && gtk_widget_get_mapped(window_))
    gdk_window_get_origin(g, &x, &y);
  else
    return outer_position();
  return PhysicalPosition{x * scale(), y * scale()};
}

Result<PhysicalSize> GtkWindowImpl::inner_size() const {
  if (!alive()) return gone();
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return PhysicalSize{static_cast<std::uint32_t>(w * scale()), static_cast<std::uint32_t>(h * scale())};
}

Result<PhysicalSize> GtkWindowImpl::outer_size() const {
  if (!alive()) return gone();
  GdkWindow* g = gtk_widget_get_window(window_);
  if (g && gtk_widget_get_mapped(window_)) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(g, &r);
    return PhysicalSize{static_cast<std::uint32_t>(r.width * scale()), static_cast<std::uint32_t>(r.height * scale())};
  }
  return inner_size();
}

Result<double> GtkWindowImpl::scale_factor() const {
  if (!alive()) return gone();
  return static_cast<double>(scale());
}

Result<std::optional<Monitor>> GtkWindowImpl::current_monitor() const {
  if (!alive()) return gone();
  auto pos = outer_position();
  auto size = outer_size();
  if (!pos || !size) return make_error("window geometry unavailable");
  auto list = platform_.monitors();
  if (!list) return list.error();
  std::optional<Monitor> best;
  std::int64_t best_area = 0;
  for (const auto& m : *list) {
    std::int64_t x0 = std::max<std::int64_t>(pos->x, m.position.x);
    std::int64_t y0 = std::max<std::int64_t>(pos->y, m.position.y);
    std::int64_t x1 =
        std::min<std::int64_t>(std::int64_t{pos->x} + size->width, std::int64_t{m.position.x} + m.size.width);
    std::int64_t y1 =
        std::min<std::int64_t>(std::int64_t{pos->y} + size->height, std::int64_t{m.position.y} + m.size.height);
    std::int64_t area = (x1 > x0 && y1 > y0) ? (x1 - x0) * (y1 - y0) : 0;
    if (area > best_area) {
      best_area = area;
      best = m;
    }
  }
  return best;
}

Status GtkWindowImpl::set_position(PhysicalPosition p) {
  if (!alive()) return gone();
  const int s = scale();
  gtk_window_move(GTK_WINDOW(window_), p.x / s, p.y / s);
  if (!gtk_widget_get_visible(window_)) hidden_position_ = p;
  return ok();
}

Status GtkWindowImpl::set_inner_size(LogicalSize size) {
  if (!alive()) return gone();
  const int w = static_cast<int>(std::lround(size.width));
  const int h = static_cast<int>(std::lround(size.height));
  if (w <= 0 || h <= 0) return make_error("invalid window size");
  if (!options_.resizable)
    apply_fixed_size(w, h);
  else
    gtk_window_resize(GTK_WINDOW(window_), w, h);
  return ok();
}

Status GtkWindowImpl::show() {
  if (!alive()) return gone();
  if (gtk_widget_get_visible(window_)) return ok();
  if (hidden_position_) {
    const int s = scale();
    gtk_window_move(GTK_WINDOW(window_), hidden_position_->x / s, hidden_position_->y / s);
  }
  gtk_widget_show(window_);
  if (hidden_position_) {
    const int s = scale();
    gtk_window_move(GTK_WINDOW(window_), hidden_position_->x / s, hidden_position_->y / s);
    hidden_position_.reset();
  }
  return ok();
}

Status GtkWindowImpl::hide() {
  if (!alive()) return gone();
  if (!gtk_widget_get_visible(window_)) return ok();
  auto pos = outer_position();
  gtk_widget_hide(window_);
  if (pos) hidden_position_ = *pos;
  return ok();
}

Status GtkWindowImpl::set_focus() {
  if (!alive()) return gone();
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  if (GdkWindow* g = gtk_widget_get_window(window_)) gdk_window_focus(g, GDK_CURRENT_TIME);
  return ok();
}

Status GtkWindowImpl::start_dragging() {
  if (!alive()) return gone();
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return make_error("No pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  return ok();
}

void GtkWindowImpl::deliver_event(const std::string& name, std::uint64_t event_id, const std::string& payload_json) {
  if (!view_) return;
  // The payload travels as a string argument and is parsed in the page: it is
  // never pasted into script text.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "id", g_variant_new_double(static_cast<double>(event_id)));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(
      view_, "if (window.__HALVORA__) window.__HALVORA__.__dispatch(name, id, JSON.parse(payload));", -1,
      g_variant_builder_end(&builder), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

std::unique_ptr<Platform> make_gtk_platform() { return std::make_unique<GtkPlatform>(); }

}  // namespace halvora::shell
