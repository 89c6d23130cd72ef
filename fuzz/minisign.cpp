// The updater's signature reader. Half the inputs are read as they are (key text
// and signature file from outside); the other half become a signature file made
// here with a fixed key over the input's data and trusted comment, which must then
// verify and answer that comment.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.hpp"
#include "shell/base64.hpp"
#include "shell/plugins/updater/minisign.hpp"

using namespace halvora;
namespace ms = halvora::shell::plugins::minisign;

namespace {
// Exercises signature checking with raw parts or with a file signed on the spot, chosen by the low
// bit of the first byte. One Signer, built on first use and kept for later runs, derives its key
// pair from a fixed seed, so a kept input replays the same way. Its key text is parsed anew on
// each run, and the parsed key serves both branches.
struct Signer {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  std::array<unsigned char, 8> id{1, 2, 3, 4, 5, 6, 7, 8};
  Signer() {
    // sodium_init answers 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  }
  std::string sign(std::string_view bytes) const {
    std::string s(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(s.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sk.data());
    return s;
  }
  std::string key_file() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id.data()), id.size());
    raw.append(reinterpret_cast<const char*>(pk.data()), pk.size());
    return "untrusted comment: minisign public key\n" + shell::base64_encode(raw) + "\n";
  }
};
const Signer& signer() {
  static const Signer s;
  return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const auto parts = fuzz::split_parts(fuzz::as_text(data + 1, size - 1), 3);
  const Signer& s = signer();
  auto key = ms::parse_public_key(s.key_file());
  HALVORA_FUZZ_CHECK(key.has_value());
  HALVORA_FUZZ_CHECK(std::memcmp(key->key.data(), s.pk.data(), s.pk.size()) == 0);

  // The other bits shape the signed file: 2 hashes the payload first, 4 ends lines with CRLF, 8
  // wraps the whole file in base64. Mode 11 (1 + 2 + 8) gives a hashed payload, LF line ends and
  // the wrapping.
  if ((mode & 1) == 0) {
    (void)ms::parse_public_key(parts[0]);
    const auto payload = parts.size() > 1 ? parts[1] : std::string_view();
    if (auto comment = ms::verify(payload, parts[0], *key)) (void)ms::names_version(*comment, payload);
    if (parts.size() > 2) (void)ms::names_version(parts[1], parts[2]);
    return 0;
  }

  const auto payload = parts[0];
  const std::string comment(parts.size() > 1 ? parts[1] : std::string_view("timestamp:1"));
  const bool prehashed = mode & 2;
  std::string signed_bytes(payload);
  // The "ED" form signs the 64-byte BLAKE2b digest in place of the payload, so tag and signed
  // bytes must change together.
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                       nullptr, 0);
    signed_bytes.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  const std::string sig = s.sign(signed_bytes);
  std::string line = prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(s.id.data()), s.id.size());
  line += sig;
  // The second signature covers the raw first signature followed by the comment text, without the
  // "trusted comment: " label.
  const std::string global = s.sign(sig + comment);
  const char* eol = (mode & 4) ? "\r\n" : "\n";
  std::string file = std::string("untrusted comment: signature") + eol + shell::base64_encode(line) + eol +
                     "trusted comment: " + comment + eol + shell::base64_encode(global) + eol;
  if (mode & 8) file = shell::base64_encode(file);
  auto answer = ms::verify(payload, file, *key);
  // A CR or LF inside the comment would break its line in the file, so the round trip is only
  // demanded without them.
  if (comment.find_first_of("\r\n") == std::string::npos) {
    HALVORA_FUZZ_CHECK(answer.has_value());
    HALVORA_FUZZ_CHECK(*answer == comment);
  }
  return 0;
}
