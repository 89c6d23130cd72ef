#pragma once
// Standard padded base64, the bridge's encoding of byte arrays.
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvora::shell::plugins {

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace halvora::shell::plugins
