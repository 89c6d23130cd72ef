#pragma once
// Helpers shared by the fuzz targets: the input as text, cut into parts, and a check
// that fails loudly (the fuzzer keeps the input that broke it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace halvora::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts between NUL bytes, at most `max_parts` (the last one keeps the rest).
inline std::vector<std::string_view> split_parts(std::string_view text, std::size_t max_parts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < max_parts) {
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  parts.push_back(text);
  return parts;
}

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

#define HALVORA_FUZZ_CHECK(cond)               \
  do {                                         \
    if (!(cond)) ::halvora::fuzz::fail(#cond); \
  } while (0)

}  // namespace halvora::fuzz
