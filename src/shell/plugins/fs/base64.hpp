#pragma once
// Standard, padded base64 (RFC 4648 section 4), decoded strictly.
#include <optional>
#include <string>
#include <string_view>

namespace halvora::shell::fs_plugin {

std::optional<std::string> decode_base64(std::string_view text);

}  // namespace halvora::shell::fs_plugin
