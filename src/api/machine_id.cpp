/*
 * Turns the text of a machine id file into a stable identifier shaped like a GUID. The file is
 * read whole, stripped of surrounding white space and hashed with HMAC-SHA-256 under a fixed key,
 * and half of the hash is written as hex. The same id text gives the same result on each run, so a
 * change to the key, the trimming or the bit masks gives a machine a new identifier.
 */
#include "api/machine_id.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sodium.h>

namespace halvora::api {

namespace {
// Fixed, application-specific key: ties the identifier to this application only.
constexpr std::array<unsigned char, 32> app_key = {0x4b, 0x1e, 0x9a, 0x73, 0xd2, 0x05, 0x6c, 0xe8, 0x31, 0xaf, 0x57,
                                                   0x90, 0x0d, 0xc4, 0x2b, 0x66, 0x88, 0x13, 0xf1, 0x7a, 0x5e, 0xb9,
                                                   0x24, 0xc0, 0x6f, 0x92, 0x3d, 0xe5, 0x01, 0x48, 0xbb, 0x7c};

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}
}  // namespace

std::string derive_machine_identifier(std::string_view raw_machine_id) {
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, app_key.data(), app_key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(raw_machine_id.data()),
                                raw_machine_id.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  // Version 4 and the RFC 4122 variant, as an application-specific id is written.
  mac[6] = static_cast<unsigned char>((mac[6] & 0x0F) | 0x40);
  // The mask leaves the top bits as 10: 0xff becomes 0xbf and 0x1c becomes 0x9c, so the digit
  // after the third dash is 8, 9, a or b.
  mac[8] = static_cast<unsigned char>((mac[8] & 0x3F) | 0x80);
  std::string out;
  char hex[3];
  // Uses the first 16 of the 32 hash bytes; dashes before bytes 4, 6, 8 and 10 give groups of
  // 8-4-4-4-12 digits.
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    std::snprintf(hex, sizeof hex, "%02x", mac[static_cast<std::size_t>(i)]);
    out += hex;
  }
  return out;
}

std::optional<std::string> machine_identifier_from(const std::filesystem::path& machine_id_file) {
  std::ifstream in(machine_id_file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // Must outlive the trimmed view below, which points into it.
  const std::string content = text.str();
  const std::string_view raw = trim_ascii(content);
  if (raw.empty()) return std::nullopt;
  return derive_machine_identifier(raw);
}

std::optional<std::string> machine_identifier() { return machine_identifier_from("/etc/machine-id"); }

}  // namespace halvora::api
