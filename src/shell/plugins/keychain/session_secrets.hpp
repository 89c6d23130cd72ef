#pragma once
// Keys kept in this process's memory when the Secret Service does not take them, so a key typed
// in one window is still there for the other windows until Halvora closes, or until the Secret
// Service takes it after all. Never written to a file. Thread-safe: every call takes the one lock.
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
  // Every key held now, with its value.
  std::map<std::string, std::string> held() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

// One lock per key, so that the calls on one key reach the Secret Service in the order they
// took it: a held key written back on the way never lands after a later save or removal.
class KeyOrder {
 public:
  std::unique_lock<std::mutex> lock(const std::string& key);

 private:
  std::mutex mutex_;
  std::map<std::string, std::mutex> locks_;  // one per key ever used: a handful
};

}  // namespace halvora::shell::plugins::keychain
