#pragma once
// Keys kept in this process's memory when the Secret Service does not take them, so a key typed
// in one window is still there for the other windows until Halvora closes. Never written anywhere.
// Thread-safe: every call takes the one lock.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace halvora::shell::plugins::keychain {

class SessionSecrets {
 public:
  void put(const std::string& key, std::string value);
  std::optional<std::string> get(const std::string& key) const;
  void erase(const std::string& key);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

}  // namespace halvora::shell::plugins::keychain
