#include "shell/platform/x11/key_grabs.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include "shell/platform/x11/xlib_compat.hpp"

#include <array>
#include <memory>

namespace halvora::shell::x11 {

namespace {
int g_first_error = 0;
int record_error(::Display*, XErrorEvent* e) {
  if (g_first_error == 0) g_first_error = e->error_code;
  return 0;
}
}  // namespace

void XlibErrorTrap::push() {
  XSync(display_, False);
  g_first_error = 0;
  previous_ = reinterpret_cast<void*>(XSetErrorHandler(&record_error));
}

int XlibErrorTrap::pop() {
  XSync(display_, False);
  XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
  const int code = g_first_error;
  g_first_error = 0;
  return code;
}

KeyGrabs::KeyGrabs(Display* display, ErrorTrap& trap) : display_(display), trap_(trap) {
  root_ = DefaultRootWindow(display_);
  // NumLock sits on whichever modifier the keyboard map puts it (usually Mod2).
  std::unique_ptr<XModifierKeymap, decltype(&XFreeModifiermap)> map(XGetModifierMapping(display_), &XFreeModifiermap);
  const KeyCode num_lock = XKeysymToKeycode(display_, XK_Num_Lock);
  if (map && num_lock != 0) {
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[mod * map->max_keypermod + k] == num_lock) num_lock_mask_ = 1u << mod;
  }
}

KeyGrabs::~KeyGrabs() {
  if (!down_.empty()) XUngrabKeyboard(display_, CurrentTime);
  for (const auto& [id, g] : grabs_) ungrab_variants(g, 4);
  XFlush(display_);
}

unsigned KeyGrabs::lock_masks() const { return LockMask | num_lock_mask_; }

unsigned KeyGrabs::x_mask(unsigned modifiers) const {
  unsigned m = 0;
  if (modifiers & mod_shift) m |= ShiftMask;
  if (modifiers & mod_control) m |= ControlMask;
  if (modifiers & mod_alt) m |= Mod1Mask;
  if (modifiers & mod_super) m |= Mod4Mask;
  return m;
}

namespace {
std::array<unsigned, 4> variants(unsigned num_lock) { return {0u, LockMask, num_lock, LockMask | num_lock}; }
}  // namespace

void KeyGrabs::ungrab_variants(const Grab& g, unsigned count) {
  auto v = variants(num_lock_mask_);
  for (unsigned i = 0; i < count && i < v.size(); ++i) XUngrabKey(display_, g.keycode, g.mask | v[i], root_);
}

Result<std::uint64_t> KeyGrabs::grab(const KeyChord& chord) {
  const KeySym sym = XStringToKeysym(chord.keysym.c_str());
  if (sym == NoSymbol) return make_error("unknown key " + chord.keysym);
  const KeyCode code = XKeysymToKeycode(display_, sym);
  if (code == 0) return make_error("the keyboard has no key for " + chord.keysym);
  Grab g{code, x_mask(chord.modifiers)};
  for (const auto& [id, held] : grabs_)
    if (held.keycode == g.keycode && held.mask == g.mask) return make_error("the key combination is already grabbed");

  trap_.push();
  for (unsigned v : variants(num_lock_mask_))
    XGrabKey(display_, g.keycode, g.mask | v, root_, False, GrabModeAsync, GrabModeAsync);
  const int error = trap_.pop();
  if (error != 0) {
    // Our own grabs of the variants that did succeed; XUngrabKey leaves others' alone.
    trap_.push();
    ungrab_variants(g, 4);
    trap_.pop();
    if (error == BadAccess) return make_error("the key combination is taken by another application");
    return make_error("the X server refused the key grab (error " + std::to_string(error) + ")");
  }
  const std::uint64_t id = next_id_++;
  grabs_.emplace(id, g);
  return id;
}

Status KeyGrabs::ungrab(std::uint64_t id) {
  auto it = grabs_.find(id);
  if (it == grabs_.end()) return make_error("the key combination is not grabbed");
  trap_.push();
  ungrab_variants(it->second, 4);
  const int error = trap_.pop();
  // Kept on failure, so a later attempt can still let go of it.
  if (error == 0) grabs_.erase(it);
  if (error != 0)
    return make_error("the X server refused to release the key grab (error " + std::to_string(error) + ")");
  return ok();
}

bool KeyGrabs::key_is_down(unsigned keycode) const {
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  return keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

std::optional<KeyEvent> KeyGrabs::on_key(bool press, unsigned keycode, unsigned state) {
  if (!press) {
    auto it = down_.find(keycode);
    if (it == down_.end()) return std::nullopt;
    const std::uint64_t id = it->second;
    down_.erase(it);
    if (down_.empty()) XUngrabKeyboard(display_, CurrentTime);
    // A grab dropped while its key was held: its release means nothing any more.
    if (!grabs_.count(id)) return std::nullopt;
    return KeyEvent{id, KeyTransition::released};
  }
  if (down_.count(keycode)) return std::nullopt;  // auto-repeat of a held key
  const unsigned relevant = (ShiftMask | ControlMask | Mod1Mask | Mod4Mask) & ~lock_masks();
  const unsigned mods = state & relevant;
  for (const auto& [id, g] : grabs_) {
    if (g.keycode == keycode && (g.mask & relevant) == mods) {
      // The server ends a key grab when its own key comes up, which would hide the
      // release of a second shortcut held with it; keep the keyboard until all are up.
      // A key already up again (its press read late, on a busy machine) has its release
      // queued here: held now, the keyboard would take the keys typed since from the
      // window they were typed into, the bar the shortcut shows among them.
      if (down_.empty() && key_is_down(keycode))
        XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
      down_[keycode] = id;
      return KeyEvent{id, KeyTransition::pressed};
    }
  }
  return std::nullopt;
}

}  // namespace halvora::shell::x11
