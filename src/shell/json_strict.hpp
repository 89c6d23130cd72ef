#pragma once
// The one strict JSON reader, for the files the application owns and the hosted
// service's answers: one value, white space around it, nothing else. Refuses a
// byte-order mark, bytes that are not UTF-8, trailing characters and nesting deeper
// than kMaxJsonDepth. Error texts name the problem and where it was found:
// "duplicate field `a` at line 1 column 10", "trailing characters at line 1 column 4",
// "EOF while parsing a value at line 1 column 0", "recursion limit exceeded at line 1
// column 129".
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::shell {

// What a member name that repeats within one object does.
enum class RepeatedNames {
  refuse,  // the text fails with "duplicate field `name`"
  // The object keeps the last value and carries repeated_member_key(name): a record
  // refuses the repeat only where the name is one of its own members.
  mark,
  keep_last,  // the object keeps the last value, as the JSON library does
};

// What a string that is not Unicode text (bytes that are not UTF-8, a lone surrogate
// escape) does.
enum class InvalidText {
  refuse,  // the text fails with "invalid unicode code point" or "lone leading surrogate ..."
  // The text reads: such a value becomes a binary value (no JSON text gives one) and such
  // a member name becomes one that is_invalid_text_key() knows, so that a reader fails
  // only on the strings it takes in and skips the rest.
  mark,
};

Result<Json> parse_strict_json(std::string_view text, RepeatedNames repeated = RepeatedNames::refuse,
                               InvalidText invalid = InvalidText::refuse);

// A key that no JSON text can produce (it is not UTF-8), marking a repeated name.
std::string repeated_member_key(std::string_view name);
// Whether `key` stands for a member name that was not Unicode text (InvalidText::mark).
bool is_invalid_text_key(std::string_view key);

}  // namespace halvora::shell
