#pragma once
// Shortcut texts of the global-shortcut plugin: modifiers and one key joined by "+",
// names matched without regard to case ("ctrl+shift+d", "Alt+Space", "ctrl+up").
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvora::shell::plugins::global_shortcut {

enum Modifier : unsigned { shift = 1u << 0, control = 1u << 1, alt = 1u << 2, super = 1u << 3 };

struct Shortcut {
  unsigned modifiers = 0;  // Modifier flags
  std::string key;         // canonical key name: "d", "up", "enter", "f5", "backslash"
  bool operator==(const Shortcut&) const = default;
};

// Parts are trimmed of white space; modifiers may repeat and stand anywhere; exactly
// one part must be a key. Errors name the offending part.
Result<Shortcut> parse_shortcut(std::string_view text);

// A global shortcut takes every press of its combination in every program: one with no
// modifier but Shift would take what the user types elsewhere. Such a combination is refused
// (with kNotAGlobalShortcut), unless its key is a function key, which types nothing.
Status check_global_use(const Shortcut& shortcut);
inline constexpr const char* kNotAGlobalShortcut =
    "a global shortcut needs Ctrl, Alt or Super (Shift alone is not enough), or a function key F1 to F24";

// "ctrl+alt+shift+super+KEY" with the modifiers present.
std::string to_text(const Shortcut& shortcut);

// The X keysym name of the shortcut's key ("Up", "Return", "apostrophe").
std::string keysym_name(const Shortcut& shortcut);

}  // namespace halvora::shell::plugins::global_shortcut
