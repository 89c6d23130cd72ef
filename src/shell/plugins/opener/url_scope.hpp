#pragma once
// URL scopes of the grants: {"allow": [{"url": PATTERN}], "deny": [...]}. A pattern is
// a glob where '*' (and '**') stands for any run of characters.
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace halvora::shell::plugins::scope {

bool glob_match(std::string_view pattern, std::string_view text);

// The URL with its scheme lowercased ("HTTPS://x" and "https://x" are one address).
std::string normalize_scheme(std::string_view url);

// True when some allow pattern matches and no deny pattern does. A missing scope
// allows nothing.
bool url_allowed(const Json& scope, std::string_view url);

}  // namespace halvora::shell::plugins::scope
