#pragma once
// UTF-8 as the whole application reads it: well-formed means no overlong forms, no
// surrogates, nothing past U+10FFFF. One place for the files, the database, the
// bridge and the hosted service's answers.
#include <cstddef>
#include <string>
#include <string_view>

namespace halvora::shell {

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD: one for each maximal
// part that no well-formed sequence starts with or that a sequence begins but never ends.
std::string lossy_utf8(std::string_view bytes);

// One step through the bytes: a well-formed sequence, or the maximal ill-formed part
// that lossy_utf8 replaces with one U+FFFD (a sequence begun and cut short, or a byte
// that begins none).
struct Utf8Step {
  std::size_t length;  // 1 to 4
  bool well_formed;
};
// The step at `at`, which lies inside `bytes`.
Utf8Step utf8_step(std::string_view bytes, std::size_t at);
// The code point of the well-formed sequence of `length` bytes at `at`.
char32_t utf8_code_point(std::string_view bytes, std::size_t at, std::size_t length);

}  // namespace halvora::shell
