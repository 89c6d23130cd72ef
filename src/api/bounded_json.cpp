#include "api/bounded_json.hpp"

#include "shell/json_strict.hpp"

namespace halvora::api {

Json parse_answer_json(std::string_view text) {
  // Nearly every answer is all text: the library's own parse reads it fastest. Only one it
  // refuses is read again, with the bad strings marked.
  Json fast = parse_bounded_json<Json>(text);
  if (!fast.is_discarded()) return fast;
  // The JSON library passes over a byte-order mark before the value; so does this reader.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  auto doc = shell::parse_strict_json(text, shell::RepeatedNames::keep_last, shell::InvalidText::mark);
  if (!doc) return Json(Json::value_t::discarded);
  return std::move(*doc);
}

bool holds_only_text(const Json& value) {
  if (value.is_binary()) return false;
  if (value.is_array()) {
    for (const auto& item : value)
      if (!holds_only_text(item)) return false;
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items())
      if (shell::is_invalid_text_key(key) || !holds_only_text(item)) return false;
  }
  return true;
}

}  // namespace halvora::api
