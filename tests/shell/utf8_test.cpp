// The one UTF-8 reading of the application.
#include <gtest/gtest.h>

#include <string>

#include "shell/utf8.hpp"

namespace halvora::shell {
namespace {

TEST(Utf8, ValidatesAndReplaces) {
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  for (std::string bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xC3\xA9"), "\xC3\xA9");
  // A sequence begun and cut short is one replacement; bytes that begin none are one each.
  const struct {
    std::string bytes, text;
  } rows[] = {
      {"\xE2\x82"
       "a",
       "\xEF\xBF\xBD"
       "a"},
      {"\xF0\x9F\x98\x12", "\xEF\xBF\xBD\x12"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\x9F\x98\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& row : rows) EXPECT_EQ(lossy_utf8(row.bytes), row.text) << row.bytes;
}

// Steps one at a time, as the hosted client's trimming walks the text.
TEST(Utf8, StepsAndCodePoints) {
  const struct {
    std::string bytes;
    Utf8Step step;
    char32_t code_point;
  } rows[] = {
      {"a", {1, true}, U'a'},
      {"\xC3\xA9", {2, true}, U'\u00E9'},
      {"\xE3\x80\x80", {3, true}, U'\u3000'},
      {"\xF0\x9F\x98\x80", {4, true}, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", {4, true}, U'\U0010FFFF'},
      {"\xF0\x9F\x98", {3, false}, 0},      // begun and cut short: one part
      {"\xE2\x82z", {2, false}, 0},         // the same before another character
      {"\xC0\xAF", {1, false}, 0},          // overlong: begins nothing
      {"\xED\xA0\x80", {1, false}, 0},      // surrogate
      {"\xF4\x90\x80\x80", {1, false}, 0},  // past U+10FFFF
      {"\x80", {1, false}, 0},              // a continuation byte alone
  };
  for (const auto& row : rows) {
    const std::string text = "x" + row.bytes;
    const Utf8Step step = utf8_step(text, 1);
    EXPECT_EQ(step.length, row.step.length) << row.bytes;
    EXPECT_EQ(step.well_formed, row.step.well_formed) << row.bytes;
    if (step.well_formed) EXPECT_EQ(utf8_code_point(text, 1, step.length), row.code_point) << row.bytes;
  }
}

}  // namespace
}  // namespace halvora::shell
