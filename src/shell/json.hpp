#pragma once
// One JSON value type across the bridge. Insertion-ordered, so records keep their
// declared field order; builders that must be sorted insert their keys sorted.
#include <nlohmann/json.hpp>

namespace halvora {
using Json = nlohmann::ordered_json;
}
