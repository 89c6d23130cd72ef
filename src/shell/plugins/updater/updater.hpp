#pragma once
// Checks the update endpoint, downloads a release into memory, verifies its
// minisign signature over exactly those bytes, and only then replaces the program
// file atomically. Blocking; run it on a worker thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "shell/plugins/updater/release.hpp"
#include "shell/result.hpp"

namespace halvora::shell::plugins::updater {

struct Settings {
  std::vector<std::string> endpoints;  // empty: updates are off
  std::string pubkey;                  // base64 of the minisign public-key file
  std::string current_version;
  std::filesystem::path install_path;  // the program file to replace
  std::chrono::milliseconds connect_timeout{30000};
  std::size_t max_package_bytes = std::size_t(512) << 20;
};

// Reads endpoints and pubkey from the plugin's host settings {"endpoints": [..], "pubkey": ".."}.
Settings settings_from_config(const Json& plugin_config, std::string current_version);
// The file this process runs from (the AppImage when started from one).
Result<std::filesystem::path> running_program();

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
  std::function<void()> finished;
};

class Updater {
 public:
  explicit Updater(Settings settings) : settings_(std::move(settings)) {}

  // A newer release, none, or the failure. With no endpoint there is never an update.
  Result<std::optional<Release>> check() const;
  // The package bytes, answered only once their signature has verified.
  Result<std::string> download(const Release& release, const DownloadEvents& events) const;
  // Replaces the program file with `package` (temporary file beside it, then rename).
  Status install(const std::string& package) const;

  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
};

}  // namespace halvora::shell::plugins::updater
