/*
 * Measures bracket nesting in a flat scan, without recursion, before the JSON library builds any
 * value. Whether the text is valid JSON is left to the parser, which runs only once the depth
 * check has passed.
 */
#include "shell/json_depth.hpp"

namespace halvora::shell {

std::string json_text_position(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

Status check_json_depth(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The escaped character is skipped so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return make_error("recursion limit exceeded" + json_text_position(text, i + 1));
        break;
      case ']':
      case '}':
        // The depth is unsigned and would wrap on a surplus closing bracket.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return ok();
}

Result<Json> parse_json_bounded(std::string_view text, std::size_t max_depth) {
  if (auto s = check_json_depth(text, max_depth); !s) return s.error();
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // Drops the library's tag, such as "[json.exception.parse_error.101] ", and keeps the
    // description.
    if (auto p = what.find("] "); what.rfind("[json.exception.", 0) == 0 && p != std::string::npos)
      what.erase(0, p + 2);
    return make_error(what);
  }
}

}  // namespace halvora::shell
