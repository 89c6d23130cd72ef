/*
 * Checks base64 both ways over known pairs and over every byte value, then checks that the decoder
 * turns down text that is not in canonical form. Both tests walk tables through base64_encode and
 * base64_decode. A refused input gives a false result whose message() is compared word for word,
 * including the symbol's decimal value and its offset from zero.
 */
#include <gtest/gtest.h>

#include "shell/base64.hpp"

namespace halvora::shell {
namespace {

TEST(Base64, EncodesAndDecodesBack) {
  // The last two rows pass their lengths because a plain literal would end at its first zero byte.
  // The bytes fb ff fe split into the six-bit values 62, 63, 63, 62, which gives "+//+" and so
  // covers both symbols outside letters and digits.
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {std::string("\xfb\xff\xfe", 3), "+//+"},
                                                       {std::string("\0\0", 2), "AAA="}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    auto back = base64_decode(text);
    ASSERT_TRUE(back) << text << ": " << back.message();
    EXPECT_EQ(*back, bytes);
  }
  // Every byte value, at every offset inside a group of three.
  std::string all;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // 256 leaves a remainder of 1 when divided by 3, so three rounds put each value at each place in
  // a group. Cutting 0, 1 or 2 bytes leaves 768, 767 or 766, which also covers all three padding
  // lengths.
  for (std::size_t cut = 0; cut < 3; ++cut) {
    const std::string_view part = std::string_view(all).substr(cut);
    EXPECT_EQ(*base64_decode(base64_encode(part)), part);
  }
}

TEST(Base64, RefusesWhatIsNotCanonical) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9v Zg==", "Invalid symbol 32, offset 4."},
      {"Zm9v\nZg==", "Invalid symbol 10, offset 4."},
      {"Zm-v", "Invalid symbol 45, offset 2."},  // URL-safe alphabet
      {"Zm9", "Invalid padding"},                // padding missing
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zg===", "Invalid symbol 61, offset 2."},  // one "=" too many
      {"Z", "Invalid input length: 1"},
      {"Zm9vZ", "Invalid input length: 5"},
      {"=AAA", "Invalid symbol 61, offset 0."},
      {"Zg=a", "Invalid symbol 61, offset 2."},        // data after padding
      {"Zg==Zm9v", "Invalid symbol 61, offset 2."},    // padding inside the text
      {"Zh==", "Invalid last symbol 104, offset 1."},  // leftover bits set
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {std::string("Zm\xff"
                   "v",
                   4),
       "Invalid symbol 255, offset 2."},
  };
  // In "Zh==" the h stands for 33, binary 100001, and its low four bits belong to no byte, so they
  // must be zero as in "Zg==".
  for (const auto& [text, message] : cases) {
    auto r = base64_decode(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.message(), message) << text;
  }
}

}  // namespace
}  // namespace halvora::shell
