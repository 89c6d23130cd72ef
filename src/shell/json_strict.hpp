#pragma once
// A strict JSON reader for files the application owns: one value, white space around
// it, nothing else. Refuses a byte-order mark, duplicate object members, bytes that
// are not UTF-8, trailing characters and nesting deeper than kMaxJsonDepth. Error
// texts name the problem and where it was found: "duplicate field `a` at line 1
// column 10", "trailing characters at line 1 column 4", "EOF while parsing a value at
// line 1 column 0", "recursion limit exceeded at line 1 column 129".
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::shell {

Result<Json> parse_strict_json(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);
// The bytes with every ill-formed sequence replaced by U+FFFD: one for each maximal
// part that no well-formed sequence starts with or that a sequence begins but never ends.
std::string lossy_utf8(std::string_view bytes);

}  // namespace halvora::shell
