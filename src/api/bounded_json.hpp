#pragma once
// Outside JSON read with its nesting bounded: writing a value out again and copying
// it recurse once per level, so a hostile 100,000-level answer must never be built.
#include <string_view>

#include "shell/json.hpp"
#include "shell/json_depth.hpp"

namespace halvora::api {

// One JSON document of type J (nlohmann::json for sorted members, or Json), with only
// white space after it; a discarded value when the text is not JSON or is nested deeper
// than kMaxJsonDepth.
template <class J>
J parse_bounded_json(std::string_view text) {
  // The library ends its input at a NUL byte, which has no place in JSON text: without this
  // `{"a":1}\0xyz` would read as one value.
  if (text.find('\0') != std::string_view::npos) return J(J::value_t::discarded);
  if (!shell::check_json_depth(text)) return J(J::value_t::discarded);
  return J::parse(text, nullptr, /*allow_exceptions=*/false);
}

// A document that a reader takes a few members of, with the rules of parse_bounded_json
// but for the strings: one that is not Unicode text (a lone surrogate escape, bytes that
// are not UTF-8) is read as a binary value, which is no string, and such a member name as
// one that nothing asks for. A reader thus checks only what it takes in: a bad string
// in a member it skips no longer throws the whole document away.
Json parse_answer_json(std::string_view text);

// Whether every string in `value`, member names included, is Unicode text: a part that a
// reader passes on whole must hold no mark of parse_answer_json.
bool holds_only_text(const Json& value);

}  // namespace halvora::api
