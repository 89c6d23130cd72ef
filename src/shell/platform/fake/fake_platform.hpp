#pragma once
// An in-memory desktop for tests: windows are records, the main loop is a queue the
// test drains, monitors are whatever the test sets. Failures can be injected per
// window operation to exercise error paths.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "shell/platform/window_system.hpp"

namespace halvora::shell::fake {

struct DeliveredEvent {
  std::string window;
  std::string name;
  Json payload;
};

class FakeWindow;

// Key grabs a test scripts: the grabber the platform hands out keeps its grabs here,
// and press()/release() report a grabbed chord's events to its sink.
struct ScriptedKeys {
  std::set<std::string> held_elsewhere;     // keysyms another client has grabbed
  std::map<std::uint64_t, KeyChord> grabs;  // what the live grabber holds
  KeyGrabber::EventSink sink;               // empty while no grabber lives
  std::uint64_t next_id = 1;
  // Answer whether a grab matched the chord (and its event went to the sink).
  bool press(const KeyChord& chord) { return report(chord, KeyTransition::pressed); }
  bool release(const KeyChord& chord) { return report(chord, KeyTransition::released); }

 private:
  bool report(const KeyChord& chord, KeyTransition transition);
};

class FakePlatform final : public Platform {
 public:
  Status init(const PlatformOptions& options) override;
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  Result<std::vector<Monitor>> monitors() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<PhysicalPosition> cursor_position() override { return cursor; }
  void post(std::function<void()> fn) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  Result<std::unique_ptr<KeyGrabber>> create_key_grabber(KeyGrabber::EventSink sink) override;

  // Test controls.
  void adopt_current_thread_as_main() { main_thread_ = std::this_thread::get_id(); }
  // Runs queued main-loop tasks until the queue is empty.
  void drain();
  // Waits (up to `timeout`) until `done()` holds, draining the queue meanwhile.
  bool drain_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::shared_ptr<FakeWindow> fake_window(const std::string& label) const;
  // The desktop makes `window` active: the program's window of that id takes the focus, the
  // others lose it.
  void activate(DesktopWindowId window);
  // The user clicks into `window` (one of the program's or another program's). The window
  // manager moves its record of the active window before the program's window hears of its
  // focus, or after it (`record_first` false): on a real desktop either may come first.
  void click_into(DesktopWindowId window, bool record_first);
  // Simulates a page call from `label`.
  void page_call(const std::string& label, Json message, Responder responder, bool trusted = true);

  std::vector<Monitor> monitor_list;
  std::optional<Error> monitors_error;
  std::optional<Error> create_error;
  PhysicalPosition cursor;
  std::vector<DeliveredEvent> delivered;  // every event delivered to a page
  std::optional<int> exit_code;
  ScriptedKeys scripted_keys;
  // The desktop's active window (a window's desktop_id, another program's, or 0 for none), the
  // other programs' windows on it, and every activation asked for, in order.
  DesktopWindowId active_window = 0;
  std::set<DesktopWindowId> other_windows;
  std::vector<DesktopWindowId> activations;
  std::optional<Error> key_grabber_error;
  // Set to hand out another grabber (the real one, under Xvfb) in place of the scripted one.
  std::function<Result<std::unique_ptr<KeyGrabber>>(KeyGrabber::EventSink)> key_grabber_factory;
  WindowHost* host() const { return options_.host; }
  const PlatformOptions& options() const { return options_; }

 private:
  friend class FakeWindow;

  // Sets `active_window` and tells every window of the change.
  void move_active_record(DesktopWindowId window);
  // The window `label` (none: empty) lost the keyboard to `now_active`: the host hears of it
  // when that is no window of the program.
  void report_keyboard_left(const std::string& label, DesktopWindowId now_active);

  PlatformOptions options_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  DesktopWindowId next_desktop_id_ = 1;
};

// The shared checks of Window apply as on the desktop: a closed window refuses every
// call with "window destroyed" and a size out of range is refused before it lands.
class FakeWindow final : public Window {
 public:
  FakeWindow(FakePlatform& platform, WindowOptions options);

  // Simulates the user's close button; answers whether the window survived.
  bool request_close();
  // Simulates the death of the window's page process.
  void terminate_page();
  // Simulates the user's mouse button going down and up on the window, and a key pressed in it.
  void press_button(unsigned button = 1);
  void release_button(unsigned button = 1);
  void press_key();
  // As the desktop's windows do: a press the window lost with the focus is forgotten.
  void lost_focus() { forget_button_press(); }
  // The platform's side of the desktop: its record of the active window changed; the focus
  // came to this window by the desktop's own doing.
  void record_changed(DesktopWindowId active) { note_active_desktop_window(active); }
  void focus_came_in() { remember_window_before(); }

  WindowOptions options;
  PhysicalPosition position;
  LogicalSize logical_size;
  double scale = 1.0;
  bool visible = false;
  bool focused = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool ignores_pointer = false;
  bool ignores_keyboard = false;  // refuses the focus: set_focus leaves `focused` false
  bool destroyed = false;
  // The pointer's buttons held down now, on this window or anywhere else.
  std::set<unsigned> held_buttons;
  DesktopWindowId desktop_id = 0;  // the platform's, from 1 up
  // Operation name -> error text answered by that operation.
  std::map<std::string, std::string> failures;
  // The page's end of finish_page_work: given the call's `done`; unset, the page has no work.
  std::function<void(std::function<void()>)> page_work;
  std::vector<std::string> calls;  // operations performed, in order

 private:
  bool do_alive() const override { return !destroyed; }
  Result<PhysicalPosition> do_outer_position() const override { return fail_or("outer_position", position); }
  Result<PhysicalPosition> do_inner_position() const override { return fail_or("inner_position", position); }
  Result<PhysicalSize> do_outer_size() const override { return fail_or("outer_size", physical_size()); }
  Result<PhysicalSize> do_inner_size() const override { return fail_or("inner_size", physical_size()); }
  Result<double> do_scale_factor() const override { return fail_or("scale_factor", scale); }
  Result<bool> do_is_visible() const override { return fail_or("is_visible", visible); }
  Result<bool> do_is_focused() const override { return fail_or("is_focused", focused); }
  Result<bool> do_is_always_on_top() const override { return always_on_top; }
  Result<bool> do_is_decorated() const override { return options.decorations; }
  Result<bool> do_is_resizable() const override { return options.resizable; }
  Result<std::string> do_title() const override { return options.title; }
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
  DesktopWindowId do_desktop_id() const override { return desktop_id; }
  DesktopWindowId do_active_desktop_window() const override { return platform_.active_window; }
  bool do_holds_keyboard() const override { return focused || platform_.active_window == desktop_id; }
  Status do_activate_desktop_window(DesktopWindowId window) override;
  void do_release_keyboard() override;
  Status do_request_user_attention() override { return check("request_user_attention"); }
  Status do_close() override;
  void do_deliver_event(const std::string& name, std::uint64_t event_id, const std::string& payload_json) override;
  void do_finish_page_work(std::function<void()> done) override {
    if (page_work)
      page_work(std::move(done));
    else
      done();
  }

  PhysicalSize physical_size() const;
  template <class T>
  Result<T> fail_or(const char* op, T value) const {
    if (auto it = failures.find(op); it != failures.end()) return make_error(it->second);
    return value;
  }
  Status check(const char* op);
  FakePlatform& platform_;
};

}  // namespace halvora::shell::fake
