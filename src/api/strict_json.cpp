#include "api/strict_json.hpp"

// Wiring point for the shared strict reader of the shell.
#if __has_include("shell/json_strict.hpp")
#include "shell/json_strict.hpp"
#define HALVORA_API_HAS_SHARED_STRICT_JSON 1
#endif

namespace halvora::api {

Result<Json> read_strict_json(std::string_view text) {
#ifdef HALVORA_API_HAS_SHARED_STRICT_JSON
  return shell::parse_strict_json(text);
#else
  // Interim until the shared reader is in the tree: no duplicate-member check.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return make_error("expected value at line 1 column 1");
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return make_error("invalid JSON");
  return doc;
#endif
}

}  // namespace halvora::api
