#include "speaker/fakes.hpp"

#include <glib.h>

namespace halvora::speaker::testing {
std::vector<std::uint8_t> base64_decode(const std::string& text) {
  gsize len = 0;
  guchar* data = g_base64_decode(text.c_str(), &len);
  std::vector<std::uint8_t> out(data, data + len);
  g_free(data);
  return out;
}
}  // namespace halvora::speaker::testing
