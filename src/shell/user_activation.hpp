#pragma once
// The record of the user's last action that the program itself saw: a press of one of its
// global shortcuts, or a click or key in one of its windows. A page may bring the bar forward
// (show it, give it the keyboard) only right after one, as a browser holds window.focus() and
// pop-ups to the user's activation: a page in the background cannot take the keyboard from the
// program the user is typing in.
#include <chrono>
#include <mutex>
#include <optional>

namespace halvora::shell {

class UserActivation {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after the action a page's request still answers it.
  static constexpr std::chrono::seconds kLifetime{5};

  // Any thread: the user acted at `at`.
  void note(Clock::time_point at);
  // Any thread: whether an action seen within kLifetime before `now` is still unused; when
  // one is, it is used up, so one action lets a page bring the bar forward once.
  bool consume(Clock::time_point now);
  // Any thread: the action is over (the user went to another program, or hid the bar), so no
  // request may use it.
  void spend();

 private:
  std::mutex mutex_;
  std::optional<Clock::time_point> last_;  // the latest unused action
};

}  // namespace halvora::shell
