#include "api/strict_json.hpp"

#include "shell/json_strict.hpp"

namespace halvora::api {

// The shell's strict reader, shared with the settings store.
Result<Json> read_strict_json(std::string_view text) { return shell::parse_strict_json(text); }

}  // namespace halvora::api
