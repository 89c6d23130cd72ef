#pragma once
// Passwords in the desktop's Secret Service (libsecret), filed under one service name.
// There is no fallback store here: without a Secret Service every call fails with a
// message that begins with kUnavailable. Blocking calls; run them off the UI thread.
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace halvora::shell::plugins::keychain {

inline constexpr const char* kUnavailable = "Credential store unavailable: ";

inline bool is_unavailable(const std::string& message) { return message.rfind(kUnavailable, 0) == 0; }

class SecretStore {
 public:
  explicit SecretStore(std::string service);
  ~SecretStore();
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  Result<std::optional<std::string>> get(const std::string& key) const;
  Status save(const std::string& key, const std::string& password) const;
  // Removing a key that holds nothing succeeds; one it cannot delete (a locked collection) fails.
  Status remove(const std::string& key) const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace halvora::shell::plugins::keychain
