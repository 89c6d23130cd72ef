#include "shell/platform/gtk/gtk_platform.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include "shell/platform/x11/xlib_compat.hpp"

#include <atomic>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/log.hpp"
#include "shell/platform/gtk/app_scheme.hpp"
#include "shell/platform/gtk/automation.hpp"
#include "shell/platform/gtk/gdk_key_grabs.hpp"
#include "shell/platform/gtk/gobject_ptr.hpp"
#include "shell/platform/gtk/gtk_window.hpp"
#include "shell/platform/gtk/page_media.hpp"
#include "shell/platform/x11/monitors.hpp"

namespace halvora::shell {
namespace {

using gtk::GtkWindowImpl;
using gtk::is_app_uri;

class GtkPlatform final : public Platform {
 public:
  ~GtkPlatform() override {
    for (guint id : signal_sources_) g_source_remove(id);
    // A drain still waiting would run on the loop against this platform gone.
    std::lock_guard lock(queue_mutex_);
    if (drain_source_) g_source_remove(drain_source_);
  }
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
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    gdk_display_sync(display);
    gtk::wait_for_closed_frames(display);
  }

 private:
  static gboolean drain(gpointer self);
  static gboolean on_terminate(gpointer self);
  WebKitWebView* first_view();
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

  PlatformOptions options_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  GPtr<WebKitWebsiteDataManager> data_manager_;
  GPtr<WebKitWebContext> context_;
  std::unique_ptr<gtk::Automation> automation_;
  gtk::SignalConnections signals_;  // after the context: disconnected before it is released
  std::vector<std::weak_ptr<GtkWindowImpl>> windows_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  guint drain_source_ = 0;  // the drain waiting on the loop, or 0
  std::atomic<int> exit_code_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> quit_requested_{false};
  std::vector<guint> signal_sources_;
};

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
  gtk::register_app_scheme(context_.get(), options_.assets);
  // Not the document viewer's model: it drops every resource that has no client at
  // once, so each preloaded module was fetched and parsed again when imported. This
  // one keeps them.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  signals_.connect(context_.get(), "download-started", G_CALLBACK(&GtkPlatform::on_download_started), this);
  if (options.automation)
    automation_ = std::make_unique<gtk::Automation>(context_.get(), options_.app_name, options_.version,
                                                    [this] { return first_view(); });
  return ok();
}

WebKitWebView* GtkPlatform::first_view() {
  for (auto& weak : windows_)
    if (auto w = weak.lock(); w && w->view()) return w->view();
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
  // Every view has a web process of its own (no related views): a page's long task then holds
  // up no other page's scripts, answers or quit work. They share the context, so its storage,
  // locks and scheme. The overlay's page loads once the dashboard asks for it (its content is
  // on screen), or when the bar is first shown or focused, or sent an event (a shortcut),
  // whichever comes first: until then the bar has no view, and so no web process, at all.
  GtkWindowImpl::ViewSource source{context_.get(), options_.automation};
  if (auto s = w->build(std::move(source), options_.host, options.label == "main"); !s) return s.error();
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
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(fn));
  // Always a source, never g_main_context_invoke: called on the loop's thread, that runs
  // the task at once, ahead of tasks already queued and inside the caller's own task.
  // Added under the lock, so the drain (which takes it first) cannot run before its id is kept.
  if (!drain_source_) drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkPlatform::drain, this, nullptr);
}

gboolean GtkPlatform::drain(gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(p->queue_mutex_);
    batch.swap(p->queue_);
    p->drain_source_ = 0;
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

// A termination signal (the session ending, a kill, Ctrl+C) ends the program the way its own
// quit does, so the pages finish their work first; the host bounds that wait.
gboolean GtkPlatform::on_terminate(gpointer self) {
  auto* p = static_cast<GtkPlatform*>(self);
  if (p->options_.host) p->options_.host->on_exit_requested();
  return G_SOURCE_CONTINUE;
}

int GtkPlatform::run(std::function<void()> on_ready) {
  running_ = true;
  for (int signal : {SIGTERM, SIGINT})
    signal_sources_.push_back(g_unix_signal_add(signal, &GtkPlatform::on_terminate, this));
  post(std::move(on_ready));
  if (!quit_requested_) gtk_main();
  running_ = false;
  return exit_code_.load();
}

void GtkPlatform::quit(int code) {
  exit_code_ = code;
  quit_requested_ = true;
  auto end = [this] {
    // The pages have finished their work (or had their time): their processes end with the
    // program, here, rather than by themselves once it has gone.
    for (auto& weak : windows_)
      if (auto w = weak.lock()) w->end_page_process();
    if (gtk_main_level() > 0) gtk_main_quit();
  };
  if (is_main_thread())
    end();
  else
    post(end);
}

}  // namespace

std::unique_ptr<Platform> make_gtk_platform() { return std::make_unique<GtkPlatform>(); }

}  // namespace halvora::shell
