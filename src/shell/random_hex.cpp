/*
 * Draws words from std::random_device and turns each into up to eight hex digits, lowest four bits
 * first; a length of 9 takes two words.
 */
#include "shell/random_hex.hpp"

#include <random>

namespace halvora::shell {

std::string random_hex(std::size_t length) {
  static thread_local std::random_device device;
  constexpr const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(length);
  while (out.size() < length) {
    const unsigned word = device();
    for (int shift = 0; shift < 32 && out.size() < length; shift += 4) out.push_back(hex[(word >> shift) & 0xf]);
  }
  return out;
}

}  // namespace halvora::shell
