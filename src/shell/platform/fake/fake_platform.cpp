/*
 * Plays a window system in memory, with no display: its state is plain fields to set and read, and
 * its failures are scripted. Posted functions wait in a queue that drain() runs on the calling
 * thread. Window operations such as do_show() first pass check(), which logs the call and may
 * refuse it, and only then change state. The desktop's active window and each window's own focus
 * are kept apart, so activate() and click_into() can move them in different orders and report to
 * the windows and the host as they go.
 */
#include "shell/platform/fake/fake_platform.hpp"

#include <cmath>

namespace halvora::shell::fake {

Status FakePlatform::init(const PlatformOptions& options) {
  options_ = options;
  return ok();
}

Result<std::shared_ptr<Window>> FakePlatform::create_window(const WindowOptions& options) {
  if (create_error) return *create_error;
  auto w = std::make_shared<FakeWindow>(*this, options);
  w->desktop_id = next_desktop_id_++;
  windows_[options.label] = w;
  // The constructor has already set `focused`; activate() takes the focus from the other windows.
  // It walks windows_, so the new window must be in the map with its id by now.
  if (w->focused) activate(w->desktop_id);
  return std::shared_ptr<Window>(w);
}

Result<std::vector<Monitor>> FakePlatform::monitors() {
  if (monitors_error) return *monitors_error;
  return monitor_list;
}

Result<std::optional<Monitor>> FakePlatform::primary_monitor() {
  if (monitors_error) return *monitors_error;
  for (const auto& m : monitor_list)
    if (m.primary) return std::optional<Monitor>(m);
  return std::optional<Monitor>{};
}

void FakePlatform::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
}

void FakePlatform::drain() {
  for (;;) {
    std::function<void()> fn;
    {
      // The lock is dropped before the function runs, so the function may call post() itself; what
      // it adds runs in this same drain().
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

bool FakePlatform::drain_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    drain();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the deadline: even a timeout of 0 drains once and asks `done`.
  drain();
  return done();
}

// Does not wait for quit(): it returns once the queue is empty, with 0 if no code was set. quit()
// only notes the code, so functions still queued run after it.
int FakePlatform::run(std::function<void()> on_ready) {
  on_ready();
  drain();
  return exit_code.value_or(0);
}

void FakePlatform::quit(int code) { exit_code = code; }

namespace {

// Keeps its state in the platform's ScriptedKeys, so it must not outlive the platform. A set sink
// marks a live grabber: the destructor clears it, and until then create_key_grabber() refuses
// another one.
class ScriptedKeyGrabber final : public KeyGrabber {
 public:
  explicit ScriptedKeyGrabber(ScriptedKeys& keys) : keys_(keys) {}
  ~ScriptedKeyGrabber() override {
    keys_.grabs.clear();
    keys_.sink = nullptr;
  }
  Result<std::uint64_t> grab(const KeyChord& chord) override {
    if (chord.keysym.empty()) return make_error("unknown key name \"\"");
    if (keys_.held_elsewhere.count(chord.keysym)) return make_error("the key is grabbed by another client");
    const std::uint64_t id = keys_.next_id++;
    keys_.grabs.emplace(id, chord);
    return id;
  }
  Status ungrab(std::uint64_t id) override {
    if (!keys_.grabs.erase(id)) return make_error("no such grab");
    return ok();
  }

 private:
  ScriptedKeys& keys_;
};

}  // namespace

// Plays a key event. Keysym and modifiers must both match exactly, and only the first matching
// grab gets it. The loop is left right after the sink returns, so a sink may grab or ungrab. True
// means a grab matched, even with no sink set.
bool ScriptedKeys::report(const KeyChord& chord, KeyTransition transition) {
  for (const auto& [id, held] : grabs) {
    if (held.keysym != chord.keysym || held.modifiers != chord.modifiers) continue;
    if (sink) sink(KeyEvent{id, transition});
    return true;
  }
  return false;
}

Result<std::unique_ptr<KeyGrabber>> FakePlatform::create_key_grabber(KeyGrabber::EventSink sink) {
  if (key_grabber_factory) return key_grabber_factory(std::move(sink));
  if (key_grabber_error) return *key_grabber_error;
  if (scripted_keys.sink) return make_error("a key grabber is live already");
  scripted_keys.sink = std::move(sink);
  return std::unique_ptr<KeyGrabber>(std::make_unique<ScriptedKeyGrabber>(scripted_keys));
}

void FakePlatform::move_active_record(DesktopWindowId window) {
  active_window = window;
  for (auto& [label, w] : windows_) w->record_changed(window);
}

// Moves the active record, then the focus. With window 1 focused, activate(2) on another of the
// program's windows calls lost_focus() on 1 and leaves the host alone; an id that is not in
// windows_ also makes the host hear that the keyboard left. That report waits until the loop has
// settled all the focus flags.
void FakePlatform::activate(DesktopWindowId window) {
  move_active_record(window);
  std::string left;
  for (auto& [label, w] : windows_) {
    const bool had = w->focused;
    w->focused = w->desktop_id == window;
    if (had && !w->focused) {
      w->lost_focus();
      left = label;
    }
  }
  report_keyboard_left(left, window);
}

// Like activate(), but `record_first` decides whether windows hear of the new active record before
// or after the focus changes, and a window gaining focus gets focus_came_in().
void FakePlatform::click_into(DesktopWindowId window, bool record_first) {
  if (record_first) move_active_record(window);
  std::string left;
  for (auto& [label, w] : windows_) {
    const bool gains = w->desktop_id == window && !w->focused;
    const bool loses = w->focused && w->desktop_id != window;
    w->focused = w->desktop_id == window;
    if (gains) w->focus_came_in();
    if (loses) {
      w->lost_focus();
      left = label;
    }
  }
  if (!record_first) move_active_record(window);
  report_keyboard_left(left, window);
}

void FakePlatform::report_keyboard_left(const std::string& label, DesktopWindowId now_active) {
  if (label.empty() || !host()) return;
  // The keyboard is still in the program if one of its windows is now active; 0 stands for no
  // window at all.
  for (const auto& [other, w] : windows_)
    if (w->desktop_id == now_active && now_active != 0) return;
  host()->on_keyboard_left_program(label);
}

std::shared_ptr<FakeWindow> FakePlatform::fake_window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void FakePlatform::page_call(const std::string& label, Json message, Responder responder, bool trusted) {
  options_.host->on_page_call(label, trusted, std::move(message), std::move(responder));
}

// The base is initialised before the members, so it reads o.label before `o` is moved from; the
// body therefore reads `options`. A hidden window never starts focused.
FakeWindow::FakeWindow(FakePlatform& platform, WindowOptions o)
    : Window(o.label), options(std::move(o)), platform_(platform) {
  logical_size = options.size;
  visible = options.visible;
  focused = options.visible && options.focus;
  always_on_top = options.always_on_top;
  skip_taskbar = options.skip_taskbar;
  if (options.position) position = *options.position;
}

void FakeWindow::press_button(unsigned button) {
  held_buttons.insert(button);
  note_button_press({button});
  if (platform_.host()) platform_.host()->on_user_input(label());
}

void FakeWindow::release_button(unsigned button) {
  held_buttons.erase(button);
  note_button_release(button);
}

void FakeWindow::press_key() {
  if (platform_.host()) platform_.host()->on_user_input(label());
}

Status FakeWindow::do_start_dragging(const PointerPress& press) {
  // A button released since the press refuses the drag before check(), so this refusal does not
  // appear in `calls`.
  if (!held_buttons.count(press.button)) return make_error(kNoButtonHeld);
  return check("start_dragging");
}

// Logs the call before looking for a scripted failure, so refused calls are in `calls` too. With
// failures["show"] set, do_show() returns that text and `visible` stays as it was.
Status FakeWindow::check(const char* op) {
  calls.emplace_back(op);
  if (auto it = failures.find(op); it != failures.end()) return make_error(it->second);
  return ok();
}

PhysicalSize FakeWindow::physical_size() const {
  // Halves round away from zero: a width of 101 at scale 1.5 is 151.5 and gives 152.
  return PhysicalSize{static_cast<std::uint32_t>(std::lround(logical_size.width * scale)),
                      static_cast<std::uint32_t>(std::lround(logical_size.height * scale))};
}

Result<std::optional<Monitor>> FakeWindow::do_current_monitor() const {
  for (const auto& m : platform_.monitor_list) {
    // Only the window's position counts, and the far edges are exclusive: with 1920-wide monitors
    // at x 0 and 1920, x 1920 is on the second alone. The casts keep the sums signed, since a
    // monitor may start at a negative position.
    if (position.x >= m.position.x && position.x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
        position.y >= m.position.y && position.y < m.position.y + static_cast<std::int64_t>(m.size.height))
      return std::optional<Monitor>(m);
  }
  return std::optional<Monitor>{};
}

Status FakeWindow::do_set_position(PhysicalPosition p) {
  if (auto s = check("set_position"); !s) return s;
  position = p;
  return ok();
}
Status FakeWindow::do_set_inner_size(LogicalSize s) {
  if (auto st = check("set_inner_size"); !st) return st;
  logical_size = s;
  return ok();
}
Status FakeWindow::do_show() {
  if (auto s = check("show"); !s) return s;
  visible = true;
  return ok();
}
Status FakeWindow::do_hide() {
  if (auto s = check("hide"); !s) return s;
  visible = false;
  // Cleared directly, not through activate(), so hiding calls neither lost_focus() nor the host.
  focused = false;
  if (platform_.active_window == desktop_id) platform_.active_window = 0;
  return ok();
}
Status FakeWindow::do_set_focus() {
  if (auto s = check("set_focus"); !s) return s;
  // A window that ignores the keyboard still answers ok, but the focus stays where it was.
  if (!ignores_keyboard) platform_.activate(desktop_id);
  return ok();
}
Status FakeWindow::do_activate_desktop_window(DesktopWindowId window) {
  if (auto s = check("activate_desktop_window"); !s) return s;
  bool ours = false;
  // A hidden window of the program counts as gone, like an id in neither list.
  for (const auto& [label, w] : platform_.windows_) ours = ours || (w->desktop_id == window && w->visible);
  if (!ours && !platform_.other_windows.count(window)) return make_error("window gone");
  platform_.activations.push_back(window);
  platform_.activate(window);
  return ok();
}
void FakeWindow::do_release_keyboard() {
  calls.emplace_back("release_keyboard");
  // Remembered before it is cleared: the host hears of the keyboard leaving only if this window
  // had it.
  const bool had = focused;
  focused = false;
  if (platform_.active_window == desktop_id) platform_.active_window = 0;
  if (had) platform_.report_keyboard_left(label(), 0);
}
Status FakeWindow::do_set_always_on_top(bool enabled) {
  if (auto s = check("set_always_on_top"); !s) return s;
  always_on_top = enabled;
  return ok();
}
Status FakeWindow::do_set_skip_taskbar(bool skip) {
  if (auto s = check("set_skip_taskbar"); !s) return s;
  skip_taskbar = skip;
  return ok();
}
Status FakeWindow::do_set_ignore_pointer(bool ignore) {
  if (auto s = check("set_ignore_pointer"); !s) return s;
  ignores_pointer = ignore;
  return ok();
}
Status FakeWindow::do_set_ignore_keyboard(bool ignore) {
  if (auto s = check("set_ignore_keyboard"); !s) return s;
  ignores_keyboard = ignore;
  // Turning this off again does not give the focus back.
  if (ignore) focused = false;
  return ok();
}
Status FakeWindow::do_close() {
  auto keep = platform_.fake_window(options.label);  // the registries may drop their references below
  if (auto s = check("close"); !s) return s;
  destroyed = true;
  visible = false;
  // Sent before the erase, so the host's handler can still find the window by its label.
  if (auto* host = platform_.host()) host->on_window_event(options.label, WindowEvent::destroyed);
  platform_.windows_.erase(options.label);
  return ok();
}

// True means the host kept the window open; with no host it is closed.
bool FakeWindow::request_close() {
  auto* host = platform_.host();
  bool prevent = host && host->on_window_event(options.label, WindowEvent::close_requested);
  if (!prevent) (void)close();
  return prevent;
}

void FakeWindow::terminate_page() {
  if (auto* host = platform_.host()) host->on_page_gone(options.label);
  if (auto* host = platform_.host()) host->on_window_event(options.label, WindowEvent::page_terminated);
}

void FakeWindow::do_deliver_event(const std::string& name, std::uint64_t, const std::string& payload_json) {
  platform_.delivered.push_back(DeliveredEvent{options.label, name, Json::parse(payload_json)});
}

}  // namespace halvora::shell::fake
