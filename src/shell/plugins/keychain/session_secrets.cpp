/*
 * Holds secrets in a mutex-guarded map in memory and gives out one lock per key, so work on the
 * same key takes turns.
 */
#include "shell/plugins/keychain/session_secrets.hpp"

namespace halvora::shell::plugins::keychain {

void SessionSecrets::put(const std::string& key, std::string value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
}

std::optional<std::string> SessionSecrets::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SessionSecrets::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
}

// Returns a copy, so a caller can erase entries while looping over it.
std::map<std::string, std::string> SessionSecrets::held() const {
  std::lock_guard lock(mutex_);
  return values_;
}

std::unique_lock<std::mutex> KeyOrder::lock(const std::string& key) {
  std::mutex* one = nullptr;
  {
    std::lock_guard guard(mutex_);
    one = &locks_[key];  // map nodes stay where they are
  }
  // Waits only after the table's mutex is released; otherwise one busy key would block every
  // other.
  return std::unique_lock(*one);
}

}  // namespace halvora::shell::plugins::keychain
