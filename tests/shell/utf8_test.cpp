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

// Sequences one at a time, as the hosted client's trimming walks them.
TEST(Utf8, SequenceLengthsAndCodePoints) {
  const struct {
    std::string bytes;
    std::size_t length;
    char32_t code_point;
  } rows[] = {
      {"a", 1, U'a'},
      {"\xC3\xA9", 2, U'\u00E9'},
      {"\xE3\x80\x80", 3, U'\u3000'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"\xC3", 0, 0},              // cut short
      {"\xC0\xAF", 0, 0},          // overlong
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\x80", 0, 0},              // begins nothing
  };
  for (const auto& row : rows) {
    const std::string text = "x" + row.bytes;
    EXPECT_EQ(utf8_sequence_length(text, 1), row.length) << row.bytes;
    if (row.length) EXPECT_EQ(utf8_code_point(text, 1, row.length), row.code_point) << row.bytes;
  }
}

}  // namespace
}  // namespace halvora::shell
