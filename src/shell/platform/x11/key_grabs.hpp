#pragma once
// Passive key grabs on the root window of one X connection. Knows nothing about
// shortcut texts: a chord is an X keysym name plus modifier bits. Every method runs
// on the thread that owns the connection (the main loop for GDK's connection).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "shell/platform/key_grabs.hpp"
#include "shell/result.hpp"

typedef struct _XDisplay Display;

namespace halvora::shell::x11 {

using shell::KeyChord;
using shell::KeyEvent;
using shell::KeyTransition;
using shell::mod_alt;
using shell::mod_control;
using shell::mod_shift;
using shell::mod_super;
using shell::ModifierBit;

// Collects the X errors caused by the requests issued between push() and pop();
// pop() syncs and answers the first error code (0 when none).
class ErrorTrap {
 public:
  virtual ~ErrorTrap() = default;
  virtual void push() = 0;
  virtual int pop() = 0;
};

// A trap for a plain Xlib connection. It swaps the process-wide error handler, so
// use it only on the main thread and never across calls into other X code.
class XlibErrorTrap final : public ErrorTrap {
 public:
  explicit XlibErrorTrap(Display* display) : display_(display) {}
  void push() override;
  int pop() override;

 private:
  Display* display_;
  void* previous_ = nullptr;
};

class KeyGrabs {
 public:
  KeyGrabs(Display* display, ErrorTrap& trap);
  ~KeyGrabs();  // releases every grab still held
  KeyGrabs(const KeyGrabs&) = delete;
  KeyGrabs& operator=(const KeyGrabs&) = delete;

  // Grabs the chord in every lock-key variant (CapsLock, NumLock). All or nothing:
  // when another client holds any variant, the ones taken here are let go again.
  Result<std::uint64_t> grab(const KeyChord& chord);
  Status ungrab(std::uint64_t id);

  // Interprets a key event seen on the root window. Presses are matched by key and
  // modifiers (lock keys ignored); a held key's repeated presses are dropped; the
  // release is matched by key code alone, since the modifiers may come up first.
  // While a shortcut key is down the keyboard stays grabbed, so every release is seen
  // (not when its key was up already by the time its press is read).
  std::optional<KeyEvent> on_key(bool press, unsigned keycode, unsigned state);

 private:
  struct Grab {
    unsigned keycode = 0;
    unsigned mask = 0;
  };
  unsigned lock_masks() const;
  unsigned x_mask(unsigned modifiers) const;
  // The X server's word on whether the key is held now.
  bool key_is_down(unsigned keycode) const;
  int grab_variants(const Grab& g, unsigned* done);
  void ungrab_variants(const Grab& g, unsigned count);

  Display* display_;
  ErrorTrap& trap_;
  unsigned long root_ = 0;
  unsigned num_lock_mask_ = 0;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Grab> grabs_;
  std::map<unsigned, std::uint64_t> down_;  // keycode -> grab it pressed
};

}  // namespace halvora::shell::x11
