#include "shell/platform/window_system.hpp"

#include <cmath>

#include "shell/log.hpp"

namespace halvora::shell {
namespace {

// Runs `hook` on a live window; logs a refusal or a failure (callers show their own
// text, so the line is for diagnosis only).
template <class Hook>
auto checked(const Window& window, const char* operation, Hook&& hook) -> decltype(hook()) {
  decltype(hook()) result = window.alive() ? hook() : decltype(hook())(make_error("window destroyed"));
  if (!result)
    module_log("window_system").debug("{} on window {} failed: {}", operation, window.label(), result.message());
  return result;
}

bool side_in_range(double side) {
  if (!std::isfinite(side)) return false;
  const double rounded = std::round(side);
  return rounded >= 1 && rounded <= Window::kMaxWindowSide;
}

}  // namespace

Result<PhysicalPosition> Window::outer_position() const {
  return checked(*this, "outer_position", [&] { return do_outer_position(); });
}
Result<PhysicalPosition> Window::inner_position() const {
  return checked(*this, "inner_position", [&] { return do_inner_position(); });
}
Result<PhysicalSize> Window::outer_size() const {
  return checked(*this, "outer_size", [&] { return do_outer_size(); });
}
Result<PhysicalSize> Window::inner_size() const {
  return checked(*this, "inner_size", [&] { return do_inner_size(); });
}
Result<double> Window::scale_factor() const {
  return checked(*this, "scale_factor", [&] { return do_scale_factor(); });
}
Result<bool> Window::is_visible() const {
  return checked(*this, "is_visible", [&] { return do_is_visible(); });
}
Result<bool> Window::is_focused() const {
  return checked(*this, "is_focused", [&] { return do_is_focused(); });
}
Result<bool> Window::is_always_on_top() const {
  return checked(*this, "is_always_on_top", [&] { return do_is_always_on_top(); });
}
Result<bool> Window::is_decorated() const {
  return checked(*this, "is_decorated", [&] { return do_is_decorated(); });
}
Result<bool> Window::is_resizable() const {
  return checked(*this, "is_resizable", [&] { return do_is_resizable(); });
}
Result<std::string> Window::title() const {
  return checked(*this, "title", [&] { return do_title(); });
}
Result<std::optional<Monitor>> Window::current_monitor() const {
  return checked(*this, "current_monitor", [&] { return do_current_monitor(); });
}

Status Window::set_position(PhysicalPosition position) {
  return checked(*this, "set_position", [&] { return do_set_position(position); });
}
Status Window::set_inner_size(LogicalSize size) {
  return checked(*this, "set_inner_size", [&]() -> Status {
    if (!side_in_range(size.width) || !side_in_range(size.height)) return make_error("invalid window size");
    return do_set_inner_size(size);
  });
}
Status Window::show() {
  return checked(*this, "show", [&] { return do_show(); });
}
Status Window::hide() {
  return checked(*this, "hide", [&] { return do_hide(); });
}
Status Window::set_focus() {
  return checked(*this, "set_focus", [&] {
    remember_window_before();
    return do_set_focus();
  });
}
Status Window::set_always_on_top(bool enabled) {
  return checked(*this, "set_always_on_top", [&] { return do_set_always_on_top(enabled); });
}
Status Window::set_skip_taskbar(bool skip) {
  return checked(*this, "set_skip_taskbar", [&] { return do_set_skip_taskbar(skip); });
}
Status Window::start_dragging() {
  return checked(*this, "start_dragging", [&]() -> Status {
    if (!press_) return make_error(kNoButtonHeld);
    const PointerPress press = *press_;
    press_.reset();
    return do_start_dragging(press);
  });
}
Status Window::set_ignore_pointer(bool ignore) {
  return checked(*this, "set_ignore_pointer", [&] { return do_set_ignore_pointer(ignore); });
}
Status Window::set_ignore_input(bool ignore) {
  return checked(*this, "set_ignore_input", [&]() -> Status {
    const bool held = ignore && do_holds_keyboard();
    // Both are tried: keys are taken away also where the pointer cannot be.
    Status pointer = do_set_ignore_pointer(ignore);
    Status keyboard = do_set_ignore_keyboard(ignore);
    // A window that stays mapped keeps the focus unless it is handed on: the desktop does not
    // move it by itself, and given to no window in particular it may stay nowhere.
    if (held) {
      const bool returned = window_before_ != 0 && do_activate_desktop_window(window_before_);
      if (!returned) do_release_keyboard();
    }
    return pointer ? keyboard : pointer;
  });
}
Status Window::request_user_attention() {
  return checked(*this, "request_user_attention", [&] { return do_request_user_attention(); });
}
Status Window::close() {
  return checked(*this, "close", [&] { return do_close(); });
}

void Window::remember_window_before() {
  if (!alive()) return;
  const DesktopWindowId own = do_desktop_id();
  note_active_desktop_window(do_active_desktop_window());
  // The record may already have moved on to this window when its focus event comes, or not yet:
  // either way the window before is the last other one it named.
  if (last_other_active_ != 0 && last_other_active_ != own) window_before_ = last_other_active_;
}

void Window::note_active_desktop_window(DesktopWindowId active) {
  if (alive() && active != 0 && active != do_desktop_id()) last_other_active_ = active;
}

void Window::start_page() {
  if (alive()) do_start_page();
}

void Window::page_takes_keys() {
  if (alive()) do_page_takes_keys();
}

void Window::deliver_event(const std::string& name, std::uint64_t event_id, const std::string& payload_json) {
  if (alive()) do_deliver_event(name, event_id, payload_json);
}

void Window::finish_page_work(std::function<void()> done) {
  if (alive())
    do_finish_page_work(std::move(done));
  else
    done();
}

}  // namespace halvora::shell
