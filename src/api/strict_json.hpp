#pragma once
// The strict JSON reading that every record reader of this module goes through.
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::api {

// One JSON value with white space around it and nothing else; no byte-order mark,
// UTF-8 only, nested at most max_json_depth levels. A member name that repeats in an
// object is not refused here: the object then carries repeated_member_key(name),
// and a record refuses the repeat only where the name is one of its members.
Result<Json> read_strict_json(std::string_view text);

// A key that no JSON text can produce (it is not UTF-8), marking a repeated name.
std::string repeated_member_key(std::string_view name);

}  // namespace halvora::api
