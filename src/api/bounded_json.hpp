#pragma once
// Outside JSON read with its nesting bounded: writing a value out again and copying
// it recurse once per level, so a hostile 100,000-level answer must never be built.
#include <cstddef>
#include <string_view>

#include "api/limits.hpp"

namespace halvora::api {

// Whether no array or object in `text` lies deeper than `max_depth` levels (the
// shell's check_json_depth). Linear; says nothing about whether `text` is JSON.
bool nesting_within(std::string_view text, std::size_t max_depth);

// One JSON document of type J (nlohmann::json for sorted members, or Json); a
// discarded value when the text is not JSON or is nested deeper than max_json_depth.
template <class J>
J parse_bounded_json(std::string_view text) {
  if (!nesting_within(text, max_json_depth)) return J(J::value_t::discarded);
  return J::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace halvora::api
