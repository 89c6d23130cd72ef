#pragma once
// Nesting bound for JSON that comes from outside the program (page calls, files,
// service answers). Copying, printing and comparing values recurse once per level,
// so a deep enough document would overflow the stack: deeper ones are refused
// before they are built.
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::shell {

inline constexpr std::size_t kMaxJsonDepth = 128;

// " at line L column C" for a byte offset into `text` (lines from 1, columns from 0).
std::string json_text_position(std::string_view text, std::size_t offset);

// Fails with "recursion limit exceeded at line L column C" at the bracket that opens
// nesting level max_depth + 1. Linear; reads strings so brackets inside them do not count.
Status check_json_depth(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// One JSON value (the library's rules, repeated members allowed) within the bound.
// Other failures carry the JSON library's own description.
Result<Json> parse_json_bounded(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace halvora::shell
