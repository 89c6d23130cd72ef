#include "shell/utf8.hpp"

#include <algorithm>

namespace halvora::shell {
namespace {

// How the bytes from `i` on begin a sequence: its length as its first byte announces
// it, and how many of its bytes are well-formed (0 for a byte no sequence starts with).
struct SequenceStart {
  std::size_t length;
  std::size_t matched;
};

SequenceStart utf8_start(const unsigned char* s, std::size_t n, std::size_t i) {
  const unsigned char c = s[i];
  if (c < 0x80) return {1, 1};
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c == 0xE0) {
    len = 3;
    lo = 0xA0;
  } else if (c >= 0xE1 && c <= 0xEC)
    len = 3;
  else if (c == 0xED) {
    len = 3;
    hi = 0x9F;
  } else if (c >= 0xEE && c <= 0xEF)
    len = 3;
  else if (c == 0xF0) {
    len = 4;
    lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3)
    len = 4;
  else if (c == 0xF4) {
    len = 4;
    hi = 0x8F;
  } else
    return {1, 0};
  std::size_t k = 1;
  if (i + 1 < n && s[i + 1] >= lo && s[i + 1] <= hi) {
    k = 2;
    while (k < len && i + k < n && s[i + k] >= 0x80 && s[i + k] <= 0xBF) ++k;
  }
  return {len, k};
}

}  // namespace

Utf8Step utf8_step(std::string_view bytes, std::size_t at) {
  const auto start = utf8_start(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), at);
  if (start.matched == start.length) return {start.length, true};
  return {std::max<std::size_t>(start.matched, 1), false};
}

char32_t utf8_code_point(std::string_view bytes, std::size_t at, std::size_t length) {
  const auto b0 = static_cast<unsigned char>(bytes[at]);
  if (length == 1) return b0;
  char32_t cp = b0 & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[at + k]) & 0x3F);
  return cp;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (!step.well_formed) return false;
    i += step.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // One replacement for each maximal ill-formed part (a truncated sequence is one), as
  // the page's own decoder and the hosted client's reader count them.
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (step.well_formed)
      out.append(bytes.substr(i, step.length));
    else
      out += "\xEF\xBF\xBD";
    i += step.length;
  }
  return out;
}

}  // namespace halvora::shell
