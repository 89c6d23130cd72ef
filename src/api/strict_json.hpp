#pragma once
// The strict JSON reading that every record reader of this module goes through.
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::api {

// One JSON value with white space around it and nothing else; no byte-order mark,
// no repeated member names, UTF-8 only.
Result<Json> read_strict_json(std::string_view text);

}  // namespace halvora::api
