/*
 * Maps a path's extension to its media type through a small fixed table.
 */
#pragma once
#include <string_view>

namespace halvora::shell {

// Only the text after the last dot counts, so "/app.min.js" is looked up as "js". The match is
// case-sensitive. No dot gives an empty extension, which is not in the table and ends in the
// general binary type. The returned views point at string literals and stay valid.
inline std::string_view mime_for_path(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  struct Entry {
    std::string_view ext, mime;
  };
  static constexpr Entry table[] = {
      {"html", "text/html"},        {"js", "text/javascript"}, {"mjs", "text/javascript"},  {"css", "text/css"},
      {"json", "application/json"}, {"svg", "image/svg+xml"},  {"png", "image/png"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},      {"webp", "image/webp"},      {"ico", "image/x-icon"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},   {"ttf", "font/ttf"},         {"otf", "font/otf"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"},     {"map", "application/json"}, {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},
  };
  for (const auto& e : table)
    if (e.ext == ext) return e.mime;
  return "application/octet-stream";
}

}  // namespace halvora::shell
