/*
 * Yields a 32-character hex id, hashed from the machine id and the app identifier or, when no
 * machine id can be read, drawn at random and kept in a file.
 */
#include "shell/plugins/analytics/distinct_id.hpp"

#include <fstream>

#include <sodium.h>

#include "shell/plugins/machine_uid/machine_uid.hpp"

namespace halvora::shell::plugins::analytics {

namespace {
std::string hex(const unsigned char* bytes, std::size_t n) {
  // sodium_bin2hex also writes a closing zero, so 16 bytes need 33 characters; pop_back then
  // leaves 32.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}
}  // namespace

std::string derive_distinct_id(const std::string& machine_id, const std::string& app_identifier) {
  // Mixing in the identifier gives two apps on one machine different ids.
  const std::string message = "analytics-distinct-id\n" + app_identifier + "\n" + machine_id;
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     nullptr, 0);
  return hex(digest, sizeof digest);
}

Result<std::string> distinct_id(const std::string& app_identifier, const std::filesystem::path& fallback_file) {
  if (auto id = machine_uid::read_machine_id()) return derive_distinct_id(*id, app_identifier);
  {
    std::ifstream in(fallback_file);
    std::string stored;
    // A stored word of another length is ignored and replaced below.
    if (in >> stored && stored.size() == 32) return stored;
  }
  unsigned char random[16];
  randombytes_buf(random, sizeof random);
  std::string id = hex(random, sizeof random);
  std::error_code ec;
  // ec goes unread: without the directory the file cannot open, and the stream check reports that.
  std::filesystem::create_directories(fallback_file.parent_path(), ec);
  std::ofstream out(fallback_file, std::ios::trunc);
  out << id << "\n";
  if (!out) return make_error("Failed to store the analytics id: " + fallback_file.string());
  return id;
}

}  // namespace halvora::shell::plugins::analytics
