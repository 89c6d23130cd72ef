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

}  // namespace halvora::shell::plugins::keychain
