/*
 * Encodes bytes as padded Base64 and decodes it strictly, with errors that name the symbol and its
 * offset. The encoder turns three bytes at a time into two look-ups in pair_table. The decoder
 * runs whole quads through decode_table and treats the last one apart, as only that one may carry
 * padding. Both tables are computed at compile time from the one alphabet.
 */
#include "shell/base64.hpp"

#include <array>

namespace halvora::shell {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Cannot be mistaken for a symbol's value, as those run from 0 to 63.
constexpr unsigned char invalid = 0xFF;

constexpr std::array<unsigned char, 256> decode_table = [] {
  std::array<unsigned char, 256> t{};
  t.fill(invalid);
  for (unsigned char i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}();

// Two symbols per 12 bits: half the table look-ups of one symbol per 6 bits.
constexpr std::array<std::array<char, 2>, 4096> pair_table = [] {
  std::array<std::array<char, 2>, 4096> t{};
  // The upper six bits choose the first symbol, the lower six the second: 65 gives "BB".
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = {alphabet[i >> 6], alphabet[i & 63]};
  return t;
}();

Error invalid_symbol(std::size_t offset, unsigned char byte) {
  return make_error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Rounded up to whole groups of three: 4 bytes need 8 symbols.
  std::string out((n + 2) / 3 * 4, '\0');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    // "Man" is 0x4D616E; its halves 0x4D6 and 0x16E look up "TW" and "Fu".
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    const auto& hi = pair_table[v >> 12];
    const auto& lo = pair_table[v & 0xFFF];
    o[0] = hi[0];
    o[1] = hi[1];
    o[2] = lo[0];
    o[3] = lo[1];
  }
  // One or two bytes are left over. One gives two symbols and "==", so "M" becomes "TQ=="; two
  // give three symbols and "=".
  if (const std::size_t rest = n - i; rest > 0) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view in) {
  const std::size_t rem = in.size() % 4;
  // A lone trailing byte that is not part of the alphabet is named first.
  if (rem == 1) {
    const auto last = static_cast<unsigned char>(in.back());
    if (last != '=' && decode_table[last] == invalid) return invalid_symbol(in.size() - 1, last);
  }
  // Whole quads before the last one (which may carry padding).
  const std::size_t tail = rem == 0 ? 4 : rem;
  // Eight symbols leave a body of four and a last quad of four. Empty input has no body, and the
  // loops below do not run.
  const std::size_t body_len = in.size() >= tail ? in.size() - tail : 0;
  std::string out;
  out.reserve(in.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < body_len; i += 4) {
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto b = static_cast<unsigned char>(in[i + k]);
      const unsigned char v = decode_table[b];
      // "=" is not in the alphabet either, so padding before the last quad is refused here.
      if (v == invalid) return invalid_symbol(i + k, b);
      n = (n << 6) | v;
    }
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
  }
  // The last, possibly partial, quad.
  const std::size_t start = body_len;
  std::array<unsigned char, 4> morsels{};
  std::size_t count = 0, padding = 0, first_padding = 0;
  unsigned char last_symbol = 0;
  for (std::size_t k = 0; start + k < in.size(); ++k) {
    const auto b = static_cast<unsigned char>(in[start + k]);
    if (b == '=') {
      // Fewer than two symbols hold less than a byte, so padding can start at the third place at
      // the earliest.
      if (k < 2) return invalid_symbol(start + k, b);
      if (padding == 0) first_padding = k;
      ++padding;
      continue;
    }
    // A symbol after padding is blamed on the first "=": "AA=A" reports offset 2.
    if (padding > 0) return invalid_symbol(start + first_padding, '=');
    last_symbol = b;
    const unsigned char v = decode_table[b];
    if (v == invalid) return invalid_symbol(start + k, b);
    morsels[count++] = v;
  }
  if (!in.empty() && count < 2) return make_error("Invalid input length: " + std::to_string(start + count));
  // Symbols and padding together must fill the quad, so "TQ" without its "==" is refused. Empty
  // input passes with a count of 0.
  if ((padding + count) % 4 != 0) return make_error("Invalid padding");
  // Four symbols give 3 bytes, three give 2 and two give 1.
  const std::size_t bytes = count * 6 / 8;
  // The symbols are packed from the top bit down, so byte k of the output sits at bit 24 - 8k.
  // Places without a symbol stay zero.
  const std::uint32_t n = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                          (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  // Covers the bits below the decoded bytes, which must be zero so that each byte string has one
  // encoding. "TQ==" passes; "TR==" would give the same byte but has a leftover bit set and is
  // refused at offset 1.
  const std::uint32_t mask = bytes == 0 ? ~0u : ~0u >> (bytes * 8);
  if (count > 0 && (n & mask) != 0) {
    return make_error("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                      std::to_string(start + count - 1) + ".");
  }
  for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>((n >> (24 - 8 * k)) & 0xFF));
  return out;
}

}  // namespace halvora::shell
