/*
 * Reads minisign keys and signatures and checks data against them. Both readers pass their input
 * through file_text, which undoes an outer base64 layer, and lines_of, which yields the non-empty
 * lines. verify needs a key from parse_public_key and checks two signatures: one over the data,
 * then one over the first signature plus the trusted comment. names_version searches a comment
 * such as the one verify returns.
 */
#include "shell/plugins/updater/minisign.hpp"

#include <cstring>
#include <sstream>
#include <vector>

#include <sodium.h>

#include "shell/base64.hpp"

namespace halvora::shell::plugins::minisign {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    // Cuts the carriage return of CRLF files first, so a line holding nothing else is dropped as
    // blank and callers can index lines by position.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The text of a file given either as is or as base64 of it (possibly wrapped over lines).
std::string file_text(std::string_view given) {
  // A colon is not a base64 character, so text holding "comment:" is already the file itself.
  if (given.find("comment:") != std::string_view::npos) return std::string(given);
  std::string packed;
  for (char c : given)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') packed.push_back(c);
  auto decoded = base64_decode(packed);
  // A bare key line is base64 too, but decodes to key bytes and not to a file with a comment, so
  // it is returned unchanged.
  if (decoded && decoded->find("comment:") != std::string::npos) return *decoded;
  return std::string(given);
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  for (const auto& line : lines_of(file_text(text))) {
    if (line.rfind("untrusted comment:", 0) == 0) continue;
    auto raw = base64_decode(line);
    if (!raw) return make_error("Invalid public key: the key line is not base64");
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key; the copies below take their
    // offsets 2 and 10 from this.
    if (raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
      return make_error("Invalid public key: not an Ed25519 minisign key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
  }
  return make_error("Invalid public key: no key line");
}

Result<std::string> verify(std::string_view data, std::string_view signature, const PublicKey& key) {
  if (sodium_init() < 0) return make_error("Signature check unavailable: libsodium failed to start");
  const auto lines = lines_of(file_text(signature));
  // untrusted comment, signature line, trusted comment, global signature
  std::size_t i = 0;
  if (i < lines.size() && lines[i].rfind("untrusted comment:", 0) == 0) ++i;
  // Without the leading comment i is 0 and three lines are enough; with it i is 1 and four are
  // needed. The accesses up to lines[i + 2] rely on this.
  if (lines.size() < i + 3) return make_error("Invalid signature: incomplete signature file");
  auto sig = base64_decode(lines[i]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!sig || sig->size() != 74) return make_error("Invalid signature: malformed signature line");
  const std::string& trusted = lines[i + 1];
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  if (trusted.rfind(trusted_prefix, 0) != 0) return make_error("Invalid signature: missing trusted comment");
  auto global = base64_decode(lines[i + 2]);
  if (!global || global->size() != 64) return make_error("Invalid signature: malformed global signature");

  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return make_error("Invalid signature: unsupported algorithm");
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return make_error("Signature verification failed: the package was signed with a different key");
  const auto* signature_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int rc;
  if (prehashed) {
    // The prehashed form signs the unkeyed 64-byte BLAKE2b hash of the data, the legacy form the
    // data itself.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    rc = crypto_sign_verify_detached(signature_bytes, digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.key.data());
  }
  if (rc != 0) return make_error("Signature verification failed: the package does not match its signature");

  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. This ties the comment to this one signature, so a comment taken from another signed
  // file fails.
  std::string signed_comment(reinterpret_cast<const char*>(signature_bytes), 64);
  signed_comment += trusted.substr(trusted_prefix.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return make_error("Signature verification failed: the trusted comment was altered");
  return trusted.substr(trusted_prefix.size());
}

// Compares whole fields, not substrings: "file:app version:v1.2.0" names 1.2.0 but neither 1.2 nor
// 1.2.0-beta.
bool names_version(std::string_view comment, std::string_view version) {
  auto bare = [](std::string_view v) {
    if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
    return v;
  };
  constexpr std::string_view field = "version:";
  std::size_t i = 0;
  while (i < comment.size()) {
    const std::size_t end = comment.find_first_of("\t ", i);
    const std::string_view token = comment.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (token.substr(0, field.size()) == field && bare(token.substr(field.size())) == bare(version)) return true;
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return false;
}

}  // namespace halvora::shell::plugins::minisign
