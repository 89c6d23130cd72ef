#pragma once
// What the shell needs from the desktop: a main loop, windows with one web view
// each, and the monitor list. One implementation per platform (gtk/ on GTK3 +
// WebKitGTK and X11; fake/ in memory for tests).
//
// Threads: every method of Platform and Window runs on the main (loop) thread,
// except Platform::post and Platform::is_main_thread, which any thread may call.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/bridge/invoke.hpp"
#include "shell/json.hpp"
#include "shell/platform/key_grabs.hpp"
#include "shell/result.hpp"

namespace halvora::shell {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
};

// A top-level window of the desktop, the program's own or another program's (an X window);
// 0 stands for none.
using DesktopWindowId = std::uint64_t;

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  bool primary = false;
};

// Everything a window can be created with. Sizes are logical pixels, positions physical.
struct WindowOptions {
  std::string label;
  std::string url = "/";  // path within the application origin
  std::string title;
  LogicalSize size{800, 600};
  std::optional<LogicalSize> min_size;
  std::optional<PhysicalPosition> position;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool transparent = false;
  bool resizable = true;
  bool skip_taskbar = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;  // no effect where the desktop cannot honour it
  bool shadow = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool microphone = false;  // its app pages may record audio (nothing else of media capture)
  // The keys typed into the window wait for its page to take them (page_takes_keys) each time
  // the page starts, so none is lost to a page still loading.
  bool keys_wait_for_page = false;
};

// A mouse button pressed on a window: `button` 1 is the main one.
struct PointerPress {
  unsigned button = 1;
};

// start_dragging's refusal when no press on the window is still held.
inline constexpr const char* kNoButtonHeld = "No mouse button is held on the window";

// page_terminated: the window's page process died; the window stays, showing nothing.
enum class WindowEvent { close_requested, destroyed, focused, unfocused, moved, resized, page_terminated };

// A top-level window showing one application page. Each public call checks once,
// for every backend, that the window still exists and that its arguments are in
// range, logs what it refuses or what fails, and only then reaches the backend's hook.
//
// Threads: main thread only. Every call but label(), alive() and deliver_event()
// fails with "window destroyed" once the window is gone. Positions and sizes answered
// are physical pixels.
class Window {
 public:
  explicit Window(std::string label) : label_(std::move(label)) {}
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The label it was created with, also after it is destroyed.
  const std::string& label() const { return label_; }
  // False once the window is destroyed (by close() or by the desktop).
  bool alive() const { return do_alive(); }

  // Top-left corner of the frame (where a hidden window will show).
  Result<PhysicalPosition> outer_position() const;
  // Top-left corner of the page area; the frame's corner while the window is unmapped.
  Result<PhysicalPosition> inner_position() const;
  // Size of the frame; the page area's size while the window is unmapped.
  Result<PhysicalSize> outer_size() const;
  // Size of the page area.
  Result<PhysicalSize> inner_size() const;
  // Device pixels per logical pixel.
  Result<double> scale_factor() const;
  Result<bool> is_visible() const;
  Result<bool> is_focused() const;
  Result<bool> is_always_on_top() const;
  Result<bool> is_decorated() const;
  Result<bool> is_resizable() const;
  Result<std::string> title() const;
  // The monitor holding most of the window (none when it lies off every monitor).
  Result<std::optional<Monitor>> current_monitor() const;

  // Moves the frame's top-left corner; a hidden window keeps the place for its next show().
  Status set_position(PhysicalPosition position);
  // Resizes the page area (logical pixels, also for a fixed-size window). Fails with
  // "invalid window size" unless both sides round to 1..kMaxWindowSide.
  Status set_inner_size(LogicalSize size);
  // Shows the window where it was hidden; nothing when it is visible.
  Status show();
  // Hides the window, keeping its place; nothing when it is hidden.
  Status hide();
  // Raises the window and gives it the keyboard focus (the desktop may refuse it). The
  // desktop's window that was active until then is remembered, for set_ignore_input.
  Status set_focus();
  Status set_always_on_top(bool enabled);
  // Keeps the window off the taskbar and the pager.
  Status set_skip_taskbar(bool skip);
  // Starts moving the window with the pointer, for the press made on the window that is still
  // held: without one it fails with kNoButtonHeld and nothing moves (so a page cannot make the
  // window follow a pointer no one holds, or the user's drag in another program). One press
  // starts one move. Fails with "No pointer device" without one.
  Status start_dragging();
  // With `ignore`, pointer events pass through the window to whatever lies below it (the
  // window stays mapped and keeps its place); without, it takes them again.
  Status set_ignore_pointer(bool ignore);
  // With `ignore`, the window takes no input at all: pointer events pass through it as
  // above, it refuses the keyboard focus and, if it holds it, gives it back to the window
  // that was active before it took it (remembered by set_focus, or when the focus came to
  // it), when that window is still on the desktop; otherwise the desktop chooses where the
  // keys go. Without, it takes both again; it does not take the focus by itself (set_focus
  // does).
  Status set_ignore_input(bool ignore);
  // Asks the desktop to draw the user's eye to the window until it is active; nothing
  // when it already is.
  Status request_user_attention();
  // Destroys the window; emits WindowEvent::destroyed before it returns.
  Status close();

  // Starts loading the window's page if it has not started yet (a window may put its
  // page off until it is first shown); nothing otherwise.
  void start_page();
  // The page takes keys now (its input has the focus): a window that holds the keys typed
  // while its page was not ready hands them to the page, in order; nothing otherwise.
  void page_takes_keys();

  // Delivers one event to the page (the page's bridge dispatches it to its listeners);
  // dropped once the window is gone.
  void deliver_event(const std::string& name, std::uint64_t event_id, const std::string& payload_json);

  // Asks the page to finish the work it keeps for later (a save due in a moment) and calls
  // `done` on the main thread once it has; at once when the window is gone or its page has
  // not started. A page that hangs may never call it: the caller bounds its wait.
  void finish_page_work(std::function<void()> done);

  // The largest side set_inner_size() takes: X11 window sides are 16-bit.
  static constexpr int kMaxWindowSide = 32767;

 protected:
  // Remembers the window active right before this one as the one to give the keyboard back
  // to: the desktop's active window, or, once the desktop's record already names this window
  // (or none), the last other window it named. Backends also call it when the focus comes to
  // the window by the desktop's own doing (a click).
  void remember_window_before();
  // Backends report the presses and releases of mouse buttons on the window, and forget a
  // press whose release may not come to the window (it lost the focus).
  void note_button_press(PointerPress press) { press_ = press; }
  void note_button_release(unsigned button) {
    if (press_ && press_->button == button) press_.reset();
  }
  void forget_button_press() { press_.reset(); }
  // Backends call it whenever the desktop's record of its active window changes, so the window
  // the user was in before this one is still known once the record has moved on to this one.
  void note_active_desktop_window(DesktopWindowId active);

 private:
  // The backend's side: called only while the window is alive, with checked arguments.
  virtual bool do_alive() const = 0;
  virtual Result<PhysicalPosition> do_outer_position() const = 0;
  virtual Result<PhysicalPosition> do_inner_position() const = 0;
  virtual Result<PhysicalSize> do_outer_size() const = 0;
  virtual Result<PhysicalSize> do_inner_size() const = 0;
  virtual Result<double> do_scale_factor() const = 0;
  virtual Result<bool> do_is_visible() const = 0;
  virtual Result<bool> do_is_focused() const = 0;
  virtual Result<bool> do_is_always_on_top() const = 0;
  virtual Result<bool> do_is_decorated() const = 0;
  virtual Result<bool> do_is_resizable() const = 0;
  virtual Result<std::string> do_title() const = 0;
  virtual Result<std::optional<Monitor>> do_current_monitor() const = 0;
  virtual Status do_set_position(PhysicalPosition position) = 0;
  // `size` has been checked: each side rounds to 1..kMaxWindowSide.
  virtual Status do_set_inner_size(LogicalSize size) = 0;
  virtual Status do_show() = 0;
  virtual Status do_hide() = 0;
  virtual Status do_set_focus() = 0;
  virtual Status do_set_always_on_top(bool enabled) = 0;
  virtual Status do_set_skip_taskbar(bool skip) = 0;
  // `press` was made on the window and not released as far as the window saw; the backend
  // fails with kNoButtonHeld when the pointer no longer holds its button.
  virtual Status do_start_dragging(const PointerPress& press) = 0;
  virtual Status do_set_ignore_pointer(bool ignore) = 0;
  // Sets whether the window accepts the keyboard focus; moves no focus.
  virtual Status do_set_ignore_keyboard(bool ignore) = 0;
  // The window's own desktop window; 0 while it has none (never shown).
  virtual DesktopWindowId do_desktop_id() const = 0;
  // The desktop's active window now; 0 when none is, or the desktop does not say.
  virtual DesktopWindowId do_active_desktop_window() const = 0;
  // Whether the window holds the keyboard focus (or the desktop counts it as active).
  virtual bool do_holds_keyboard() const = 0;
  // Asks the desktop to make `window` the active window; fails when it is gone.
  virtual Status do_activate_desktop_window(DesktopWindowId window) = 0;
  // Lets go of the keyboard focus, leaving the desktop to choose where it goes.
  virtual void do_release_keyboard() = 0;
  virtual Status do_request_user_attention() = 0;
  // Destroys the window; the backend reports WindowEvent::destroyed to its host.
  virtual Status do_close() = 0;
  virtual void do_deliver_event(const std::string& name, std::uint64_t event_id, const std::string& payload_json) = 0;
  // Backends whose pages always load at once keep this.
  virtual void do_start_page() {}
  // Backends that hold no keys for their pages keep this.
  virtual void do_page_takes_keys() {}
  // Backends whose pages keep no work for later keep this.
  virtual void do_finish_page_work(std::function<void()> done) { done(); }

  std::string label_;
  DesktopWindowId window_before_ = 0;
  std::optional<PointerPress> press_;  // the press start_dragging may move the window for
  DesktopWindowId last_other_active_ = 0;  // the record's latest window that was not this one
};

// What the platform reports back to the shell. Called on the main thread.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // A message from a page. `trusted_origin` tells whether it came from the
  // application's own origin in the top frame.
  virtual void on_page_call(const std::string& label, bool trusted_origin, Json message, Responder responder) = 0;
  // Answer true to prevent the default action (for close_requested: the close).
  virtual bool on_window_event(const std::string& label, WindowEvent event) = 0;
  // A new document started loading in the window (its subscriptions are gone). Also
  // called when the window starts loading its page, before the load is under way.
  virtual void on_page_reset(const std::string& label) = 0;
  // The window's page is gone: its process ended, or the document a load brought replaced it
  // (also called when the window's first document arrives). Answers to its calls reach no one.
  virtual void on_page_gone(const std::string& label) { (void)label; }
  // The document a load brings replaced the one before (its scripts run from now on), or the
  // load ended without replacing it. Until then, after on_page_reset, the calls that come are
  // the earlier page's, which is going away.
  virtual void on_page_replaced(const std::string& label) { (void)label; }
  // The system asks the program to end (a termination signal).
  virtual void on_exit_requested() {}
  // The user pressed a mouse button or a key in the window.
  virtual void on_user_input(const std::string& label) { (void)label; }
  // The keyboard went from the window to another program's window (or to none), not to
  // another window of the program.
  virtual void on_keyboard_left_program(const std::string& label) { (void)label; }
  // Opens an external URL a page tried to navigate to (the page stays).
  virtual void on_external_navigation(const std::string& label, const std::string& url) = 0;
  // A download the window's page started has ended: saved at `path`, or failed with `error`.
  virtual void on_download_ended(const std::string& label, const std::string& path, const std::string& error) {
    (void)label, (void)path, (void)error;
  }
};

// Serves the embedded front end: answers bytes and a MIME type for a path.
struct Asset {
  std::string mime;
  std::string bytes;
};
using AssetResolver = std::function<std::optional<Asset>(const std::string& path)>;

struct PlatformOptions {
  std::string app_name;
  std::string version;
  std::string data_dir;     // web view storage lives below it
  bool automation = false;  // allow a WebDriver to control the windows
  std::string icon_png;     // the default window icon; empty for none
  AssetResolver assets;
  WindowHost* host = nullptr;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Opens the display and sets up the web views' storage; call once, first, on the
  // thread that then calls run(). Fails when the display cannot be opened.
  virtual Status init(const PlatformOptions& options) = 0;
  // A new window loading `options.url`, shown and focused as the options say. Fails
  // when the backend cannot build it; label uniqueness is the caller's rule.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) = 0;
  // Every monitor, in physical pixels; fails without a display to ask.
  virtual Result<std::vector<Monitor>> monitors() = 0;
  // The primary monitor; none when no monitor is marked primary.
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  // The pointer, in physical pixels; fails with "No pointer device" without one.
  virtual Result<PhysicalPosition> cursor_position() = 0;

  // Any thread: queues `fn` for the main loop, in FIFO order.
  virtual void post(std::function<void()> fn) = 0;
  // Any thread: whether the caller is the loop's thread.
  virtual bool is_main_thread() const = 0;
  // Runs the loop until quit(), calling `on_ready` from it first; answers quit()'s code.
  virtual int run(std::function<void()> on_ready) = 0;
  // Ends run() with `code`.
  virtual void quit(int code) = 0;
  // Waits until the display server has carried out every window request sent so far
  // (a closed window, and the window manager's frame around it, is off the screen
  // afterwards). Main thread.
  virtual void sync_display() {}
  // System-wide key grabs whose events go to `sink`; fails where the desktop has none.
  // Main thread; the grabber must be destroyed before the platform.
  virtual Result<std::unique_ptr<KeyGrabber>> create_key_grabber(KeyGrabber::EventSink sink) = 0;
};

}  // namespace halvora::shell
