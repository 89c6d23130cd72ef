#pragma once
// Minisign signatures (Ed25519, libsodium): the public key as configured (base64 of
// the key file) and the signature as the update server sends it (base64 of the
// .minisig file).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvora::shell::plugins::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the base64 of a key file ("untrusted comment: ..." and the key line), the
// key file's text itself, or the bare key line.
Result<PublicKey> parse_public_key(std::string_view text);

// Checks `signature` (base64 of the .minisig file, or its text) over exactly `data`,
// including the trusted comment's global signature; answers the trusted comment
// (the text after "trusted comment: "), which the signature vouches for.
Result<std::string> verify(std::string_view data, std::string_view signature, const PublicKey& key);

// Whether a trusted comment names `version` in a field "version:X" (fields are
// separated by tabs or blanks; a leading "v" on either side is ignored).
bool names_version(std::string_view trusted_comment, std::string_view version);

}  // namespace halvora::shell::plugins::minisign
