#pragma once
// Standard padded base64 (RFC 4648 section 4): the encoding of bytes on the bridge, in
// events and on the wire. Pure functions, safe on any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvora::shell {

std::string base64_encode(std::string_view bytes);
inline std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Strict: "=" padding where the length needs it, the leftover bits of the last symbol
// zero, nothing outside the alphabet (white space included). Empty text is no bytes.
// The error text is one of "Invalid symbol {byte}, offset {index}.", "Invalid input
// length: {count}", "Invalid last symbol {byte}, offset {index}." or "Invalid padding".
Result<std::string> base64_decode(std::string_view text);

}  // namespace halvora::shell
