#pragma once
// Outside JSON read with its nesting bounded: writing a value out again and copying
// it recurse once per level, so a hostile 100,000-level answer must never be built.
#include <string_view>

#include "shell/json_depth.hpp"

namespace halvora::api {

// One JSON document of type J (nlohmann::json for sorted members, or Json); a
// discarded value when the text is not JSON or is nested deeper than kMaxJsonDepth.
template <class J>
J parse_bounded_json(std::string_view text) {
  if (!shell::check_json_depth(text)) return J(J::value_t::discarded);
  return J::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace halvora::api
