// The shortcut notation of the global-shortcut plugin.
#include <gtest/gtest.h>

#include "shell/plugins/global_shortcut/shortcut.hpp"

namespace halvora::shell::plugins::global_shortcut {
namespace {

// Parses shortcut text and checks the normal form that to_text gives back, the key name for the
// window system and the exact error wording. One table covers both outcomes, and a second test
// compares parsed values with each other.
TEST(ShortcutParser, Table) {
  struct Case {
    const char* text;
    const char* parsed;  // to_text of the result, or nullptr
    const char* error;   // when it does not parse
    const char* keysym;
  };
  // Case, blanks around a part, modifier order and repeated modifiers do not survive parsing, and
  // aliases become one name: "control+option+ArrowLeft" comes back as "ctrl+alt+left". Errors
  // quote the key as typed, so "Foo" keeps its capital. f12 is accepted and f25 is not.
  const Case cases[] = {
      {"ctrl+shift+d", "ctrl+shift+d", nullptr, "d"},
      {"CTRL+Shift+D", "ctrl+shift+d", nullptr, "d"},
      {"shift+ctrl+d", "ctrl+shift+d", nullptr, "d"},
      {" ctrl + up ", "ctrl+up", nullptr, "Up"},
      {"ctrl+backslash", "ctrl+backslash", nullptr, "backslash"},
      {"control+option+ArrowLeft", "ctrl+alt+left", nullptr, "Left"},
      {"cmd+k", "super+k", nullptr, "k"},
      {"CmdOrCtrl+k", "ctrl+k", nullptr, "k"},
      {"alt+space", "alt+space", nullptr, "space"},
      {"ctrl+return", "ctrl+enter", nullptr, "Return"},
      {"ctrl+esc", "ctrl+escape", nullptr, "Escape"},
      {"ctrl+quote", "ctrl+quote", nullptr, "apostrophe"},
      {"ctrl+f12", "ctrl+f12", nullptr, "F12"},
      {"f5", "f5", nullptr, "F5"},
      {"ctrl+7", "ctrl+7", nullptr, "7"},
      {"ctrl+ctrl+a", "ctrl+a", nullptr, "a"},
      {"ctrl+f25", nullptr, "unknown key \"f25\"", nullptr},
      {"ctrl+shift", nullptr, "no key after the modifiers", nullptr},
      {"ctrl+a+b", nullptr, "more than one key (\"a\" and \"b\")", nullptr},
      {"ctrl++a", nullptr, "empty part in shortcut \"ctrl++a\"", nullptr},
      {"  ", nullptr, "empty part in shortcut \"  \"", nullptr},
      {"ctrl+Foo", nullptr, "unknown key \"Foo\"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_shortcut(c.text);
    if (c.parsed) {
      // Asserted, not just expected, because the lines below dereference the result.
      ASSERT_TRUE(r) << c.text << ": " << r.message();
      EXPECT_EQ(to_text(*r), c.parsed) << c.text;
      EXPECT_EQ(keysym_name(*r), c.keysym) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.message(), c.error) << c.text;
    }
  }
}

// Equality works on the parsed value, so two spellings of one combination are equal, while a
// different modifier or key is enough to make them differ.
TEST(ShortcutParser, EqualWhenModifiersAndKeyMatch) {
  EXPECT_EQ(*parse_shortcut("Ctrl+Up"), *parse_shortcut("ctrl+arrowup"));
  EXPECT_FALSE(*parse_shortcut("ctrl+up") == *parse_shortcut("ctrl+shift+up"));
  EXPECT_FALSE(*parse_shortcut("ctrl+up") == *parse_shortcut("ctrl+down"));
}

}  // namespace
}  // namespace halvora::shell::plugins::global_shortcut
