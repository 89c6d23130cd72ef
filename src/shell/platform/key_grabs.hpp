#pragma once
// System-wide key grabs: a key chord held by this process while the grab lasts, its
// presses and releases reported to one event sink.
//
// Threads: create, grab, ungrab and destroy on the main (loop) thread; the sink is
// called there too, once per press and once per release of a grabbed chord.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/result.hpp"

namespace halvora::shell {

enum ModifierBit : unsigned { mod_shift = 1u << 0, mod_control = 1u << 1, mod_alt = 1u << 2, mod_super = 1u << 3 };

struct KeyChord {
  std::string keysym;      // X keysym name: "d", "Up", "backslash", "F5"
  unsigned modifiers = 0;  // ModifierBit flags
};

enum class KeyTransition { pressed, released };
struct KeyEvent {
  std::uint64_t grab_id = 0;
  KeyTransition transition = KeyTransition::pressed;
};

class KeyGrabber {
 public:
  using EventSink = std::function<void(KeyEvent)>;
  virtual ~KeyGrabber() = default;  // releases every grab still held
  // Grabs the chord; answers the grab's id, or fails when the key name is unknown or
  // another client holds the chord (nothing stays grabbed then).
  virtual Result<std::uint64_t> grab(const KeyChord& chord) = 0;
  // Lets the grab go; fails for an unknown id or when the server refuses.
  virtual Status ungrab(std::uint64_t id) = 0;
};

}  // namespace halvora::shell
