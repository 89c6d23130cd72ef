#pragma once
// Passwords in the desktop's Secret Service (libsecret), filed under one service name.
// There is no fallback store here: without a Secret Service every call fails as
// `unavailable`, with a message that begins with kUnavailable. Blocking calls; run them
// off the UI thread.
#include <memory>
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace halvora::shell::plugins::keychain {

inline constexpr const char* kUnavailable = "Credential store unavailable: ";
// Why a key that the Secret Service holds cannot be read: its collection is locked.
inline constexpr const char* kLockedItem = "Cannot read a locked item";

// A failed call: whether no Secret Service could be reached at all (no bus, no service
// on it) or the service failed the call itself, and the text for the page.
struct StoreError {
  enum class Kind { unavailable, failed };
  Kind kind = Kind::failed;
  std::string message;
};
template <class T>
using StoreResult = Result<T, StoreError>;

class SecretStore {
 public:
  explicit SecretStore(std::string service);
  ~SecretStore();
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // No value when the service holds no such key; a failure when it holds one it will not
  // give out now (a locked collection).
  StoreResult<std::optional<std::string>> get(const std::string& key) const;
  StoreResult<void> save(const std::string& key, const std::string& password) const;
  // Whether a save would be kept now without asking the user anything: the collection that new
  // keys go to is there and unlocked.
  bool takes_keys_now() const;
  // Removing a key that holds nothing succeeds; one it cannot delete (a locked collection) fails.
  StoreResult<void> remove(const std::string& key) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvora::shell::plugins::keychain
