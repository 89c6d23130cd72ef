#pragma once
// One top-level GTK window holding one web view, which shows an application page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/page_tokens.hpp"
#include "shell/platform/gtk/gobject_ptr.hpp"
#include "shell/platform/window_system.hpp"

namespace halvora::shell::gtk {

// Main thread: returns once the window manager's frames of the windows closed since the last
// call are off the screen, or after a bound.
void wait_for_closed_frames(GdkDisplay* display);

class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
 public:
  GtkWindowImpl(Platform& platform, WindowOptions options)
      : Window(options.label), platform_(platform), options_(std::move(options)) {}
  ~GtkWindowImpl() override;

  // Where the window's web view comes from, once its page starts.
  struct ViewSource {
    WebKitWebContext* context = nullptr;
    bool automation = false;
  };

  // With `page_waits`, the view and its page wait for load_page() (the first show, focus or
  // event, or an early start), and the keys typed into the window wait for its page to take
  // them (page_takes_keys) each time the page starts.
  Status build(ViewSource source, WindowHost* host, bool page_waits);
  // Makes the view and starts loading the page unless it has started already.
  void load_page();

  // The window's web view; null before its page starts and once the window is destroyed.
  WebKitWebView* view() const { return view_; }

  // Main thread, as the program ends once its pages have finished their work: ends the page's
  // web process now. Left to end by itself once its program has gone, the process runs its
  // exit handlers while its compositor may still be compiling a shader (software GL), and
  // crashes there, or is aborted by WebKit's watchdog for exiting late. The page is not
  // loaded again. (Not for a window that closes while the program runs on: WebKit's automation
  // then crashes on the page it still lists.)
  void end_page_process();

 private:
  bool do_alive() const override { return window_ != nullptr; }
  Result<PhysicalPosition> do_outer_position() const override;
  Result<PhysicalPosition> do_inner_position() const override;
  Result<PhysicalSize> do_outer_size() const override;
  Result<PhysicalSize> do_inner_size() const override;
  Result<double> do_scale_factor() const override;
  Result<bool> do_is_visible() const override;
  Result<bool> do_is_focused() const override;
  Result<bool> do_is_always_on_top() const override { return always_on_top_; }
  Result<bool> do_is_decorated() const override;
  Result<bool> do_is_resizable() const override { return options_.resizable; }
  Result<std::string> do_title() const override;
  Result<std::optional<Monitor>> do_current_monitor() const override;
  Status do_set_position(PhysicalPosition p) override;
  Status do_set_inner_size(LogicalSize s) override;
  Status do_show() override;
  Status do_hide() override;
  Status do_set_focus() override;
  Status do_set_always_on_top(bool enabled) override;
  Status do_set_skip_taskbar(bool skip) override;
  Status do_start_dragging(const PointerPress& press) override;
  Status do_set_ignore_pointer(bool ignore) override;
  Status do_set_ignore_keyboard(bool ignore) override;
  DesktopWindowId do_desktop_id() const override;
  DesktopWindowId do_active_desktop_window() const override;
  bool do_holds_keyboard() const override;
  Status do_activate_desktop_window(DesktopWindowId window) override;
  void do_release_keyboard() override;
  Status do_request_user_attention() override;
  Status do_close() override;
  void do_deliver_event(const std::string& name, std::uint64_t event_id, const std::string& payload_json) override;
  void do_start_page() override { load_page(); }
  void do_page_takes_keys() override;
  void do_finish_page_work(std::function<void()> done) override;
  // Settles call `id` of the page load `token` names, if the view still shows that page.
  void answer_call(const std::string& token, std::uint64_t id, Answer answer);

  Status make_view();
  // The bridge script for the page load that `token` names, in place of the one before.
  void install_bridge(const std::string& token);
  void apply_fixed_size(int w, int h);
  // Moves the frame to `p` (physical pixels); remembers it while the window is hidden.
  void move_to(PhysicalPosition p);
  int scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

  // Follows the window manager's record of the active window (on the root window) from the
  // window's start to its end.
  void watch_active_record();
  void unwatch_active_record();
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  // Whether the X focus is in a window of this program (this one or another).
  bool keyboard_in_program() const;
  // The record moved from this window to `active`: tells the host when that is no window of the
  // program.
  void follow_record_for_keyboard(DesktopWindowId active);
  // The page is starting (again): its keys wait until it takes them.
  void page_stops_taking_keys() { page_takes_keys_ = false; }
  void drop_held_keys() { held_keys_.clear(); }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static void on_page_work_finished(GObject* view, GAsyncResult* result, gpointer done);

  Platform& platform_;  // posts replies, lists monitors
  WindowOptions options_;
  WindowHost* host_ = nullptr;
  GtkWidget* window_ = nullptr;    // owned by GTK's toplevel list until destroyed
  GtkWidget* box_ = nullptr;       // owned by the window
  ViewSource source_;
  WebKitWebView* view_ = nullptr;  // owned by the window's widget tree
  GPtr<WebKitUserContentManager> ucm_;
  PageTokens page_tokens_;  // which page load's calls the view answers
  SignalConnections signals_;  // every handler given `this`
  bool always_on_top_ = false;
  bool ignores_keyboard_ = false;  // set_ignore_input: set_focus leaves the focus where it is
  std::optional<PhysicalPosition> hidden_position_;
  std::deque<std::chrono::steady_clock::time_point> crashes_;
  bool page_started_ = false;
  bool ending_ = false;      // the program is ending: its page's process may go with it
  bool page_ended_ = false;  // the page's process ended, since the last load
  bool process_ended_here_ = false;  // by end_page_process
  bool page_replacing_ = false;  // a load has started and its document is not in yet

  // The end's call into the page, until it has answered.
  struct PageWorkCall {
    std::weak_ptr<GtkWindowImpl> window;
    std::function<void()> done;
  };
  GdkWindow* watched_root_ = nullptr;  // GDK's, for the display's life; holds on_root_event
  bool record_was_own_ = false;        // the record's last change named this window

  struct FreeEvent {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
  };
  bool keys_wait_for_page_ = false;
  bool page_takes_keys_ = false;
  bool replaying_keys_ = false;
  std::vector<std::unique_ptr<GdkEvent, FreeEvent>> held_keys_;  // copies, in the order typed
};

}  // namespace halvora::shell::gtk
