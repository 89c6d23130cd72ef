/*
 * Turns base64 text into bytes for the tests; undecodable text gives an empty vector.
 */
#include "speaker/fakes.hpp"

#include "shell/base64.hpp"

namespace halvora::speaker::testing {
std::vector<std::uint8_t> base64_decode(const std::string& text) {
  const std::string bytes = shell::base64_decode(text).value_or("");
  return {bytes.begin(), bytes.end()};
}
}  // namespace halvora::speaker::testing
