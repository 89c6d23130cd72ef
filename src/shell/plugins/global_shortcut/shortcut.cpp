/*
 * Turns shortcut texts into a set of modifier flags plus one canonical key name, and back.
 * parse_shortcut reduces different spellings to the same value, so comparing two Shortcuts with ==
 * is enough to find duplicates. The other functions work on that canonical form: check_global_use
 * decides whether a combination may be taken system-wide, to_text writes it in a fixed order and
 * keysym_name gives the name X uses. Nothing here keeps state; the name tables are constant.
 */
#include "shell/plugins/global_shortcut/shortcut.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace halvora::shell::plugins::global_shortcut {

namespace {

// One accepted spelling. Rows may share a canonical name, as "del" and "delete" do, but must then
// share the keysym too, since keysym_name takes the first row that matches. The text must be lower
// case, because parts are lowered before the lookup.
struct Name {
  std::string_view text;
  std::string_view canonical;
  std::string_view keysym;
};

// Keys with a name of their own; letters, digits and f1..f24 are handled apart.
constexpr std::array<Name, 35> named_keys{{
    {"space", "space", "space"},
    {"return", "enter", "Return"},
    {"enter", "enter", "Return"},
    {"tab", "tab", "Tab"},
    {"backspace", "backspace", "BackSpace"},
    {"delete", "delete", "Delete"},
    {"del", "delete", "Delete"},
    {"esc", "escape", "Escape"},
    {"escape", "escape", "Escape"},
    {"up", "up", "Up"},
    {"arrowup", "up", "Up"},
    {"down", "down", "Down"},
    {"arrowdown", "down", "Down"},
    {"left", "left", "Left"},
    {"arrowleft", "left", "Left"},
    {"right", "right", "Right"},
    {"arrowright", "right", "Right"},
    {"home", "home", "Home"},
    {"end", "end", "End"},
    {"pageup", "pageup", "Prior"},
    {"pagedown", "pagedown", "Next"},
    {"insert", "insert", "Insert"},
    {"backslash", "backslash", "backslash"},
    {"slash", "slash", "slash"},
    {"comma", "comma", "comma"},
    {"period", "period", "period"},
    {"minus", "minus", "minus"},
    {"equal", "equal", "equal"},
    {"plus", "plus", "plus"},
    {"bracketleft", "bracketleft", "bracketleft"},
    {"bracketright", "bracketright", "bracketright"},
    {"semicolon", "semicolon", "semicolon"},
    {"quote", "quote", "apostrophe"},
    {"grave", "grave", "grave"},
    {"backquote", "grave", "grave"},
}};

// Looked up before the keys, so a name listed here can never act as a key.
constexpr std::array<std::pair<std::string_view, unsigned>, 14> modifier_names{{
    {"ctrl", control},
    {"control", control},
    {"shift", shift},
    {"alt", alt},
    {"option", alt},
    {"super", super},
    {"cmd", super},
    {"command", super},
    {"meta", super},
    {"win", super},
    {"cmdorctrl", control},
    {"cmdorcontrol", control},
    {"commandorctrl", control},
    {"commandorcontrol", control},
}};

std::string lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because std::tolower is undefined for negative char values.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Returns a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Accepts "f1" to "f24". "f05" fails on the leading zero, so each key has one spelling; "f25"
// passes the digit tests and fails the range. With at most two digits, std::stoi cannot overflow.
bool is_function_key(const std::string& k) {
  if (k.size() < 2 || k.size() > 3 || k[0] != 'f') return false;
  if (!std::all_of(k.begin() + 1, k.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return false;
  if (k[1] == '0') return false;
  const int n = std::stoi(k.substr(1));
  return n >= 1 && n <= 24;
}

// Canonical name of a key part, or empty when the part names no key.
std::string canonical_key(const std::string& k) {
  // Takes a lone "f" as the letter before function keys are considered.
  if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0]))) return k;
  if (is_function_key(k)) return k;
  for (const auto& n : named_keys)
    if (n.text == k) return std::string(n.canonical);
  return {};
}

}  // namespace

// Walks the text from one "+" to the next. "Ctrl + Shift+D" gives the parts "ctrl", "shift" and
// "d", so modifiers become control | shift = 3 and the key "d".
Result<Shortcut> parse_shortcut(std::string_view text) {
  Shortcut out;
  bool have_key = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view raw =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    const std::string part = lower(trim(raw));
    // Catches an empty text, a trailing "+" and a doubled one. "ctrl++" is therefore refused, and
    // the plus key has to be written "ctrl+plus".
    if (part.empty()) return make_error("empty part in shortcut \"" + std::string(text) + "\"");
    auto mod =
        std::find_if(modifier_names.begin(), modifier_names.end(), [&](const auto& m) { return m.first == part; });
    if (mod != modifier_names.end()) {
      out.modifiers |= mod->second;
    } else {
      std::string key = canonical_key(part);
      if (key.empty()) return make_error("unknown key \"" + std::string(trim(raw)) + "\"");
      if (have_key) return make_error("more than one key (\"" + out.key + "\" and \"" + key + "\")");
      out.key = std::move(key);
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    // At most the text's length, so after a trailing "+" the next substr gives an empty view and
    // does not throw.
    start = plus + 1;
  }
  if (!have_key) return make_error("no key after the modifiers");
  return out;
}

// "shift+a" is refused, while "alt+a", "f5" and "shift+f5" pass.
Status check_global_use(const Shortcut& s) {
  if ((s.modifiers & (control | alt | super)) != 0 || is_function_key(s.key)) return ok();
  return make_error(kNotAGlobalShortcut);
}

// The order is fixed whatever order was parsed: "shift+ctrl+d" comes out as "ctrl+shift+d".
// Parsing the result gives an equal Shortcut.
std::string to_text(const Shortcut& s) {
  std::string out;
  if (s.modifiers & control) out += "ctrl+";
  if (s.modifiers & alt) out += "alt+";
  if (s.modifiers & shift) out += "shift+";
  if (s.modifiers & super) out += "super+";
  return out + s.key;
}

std::string keysym_name(const Shortcut& s) {
  if (s.key.size() == 1) return s.key;
  // Function keys are not in the table; "f5" becomes "F5" by changing the first letter.
  if (s.key[0] == 'f' && is_function_key(s.key)) return "F" + s.key.substr(1);
  for (const auto& n : named_keys)
    if (n.canonical == s.key) return std::string(n.keysym);
  return s.key;
}

}  // namespace halvora::shell::plugins::global_shortcut
