/*
 * Wraps libsodium's base64 functions in strings, sizing each buffer beforehand and cutting it to
 * the true length afterwards.
 */
#include "shell/plugins/http/base64.hpp"

#include <sodium.h>

namespace halvora::shell::plugins {

std::string base64_encode(std::string_view bytes) {
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // drop the terminator
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  // An upper bound: 8 characters give 9 bytes of room for at most 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return make_error("invalid base64");
  out.resize(length);
  return out;
}

}  // namespace halvora::shell::plugins
