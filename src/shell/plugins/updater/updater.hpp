#pragma once
// Checks the update endpoint, downloads a release into memory, verifies its
// minisign signature over exactly those bytes, and only then replaces the program
// file atomically. Blocking: run it on a thread of its own, never on the runtime's workers.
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
  std::string download_page;           // where a user downloads a release by hand; empty: none known
  std::string current_version;
  std::filesystem::path install_path;  // the program file to replace
  std::chrono::milliseconds connect_timeout{30000};
  std::size_t max_package_bytes = std::size_t(512) << 20;
  // Set when the settings file could not be used: every check and download fails with it
  // rather than falling back to the built-in values behind the administrator's back.
  std::optional<std::string> unusable;
};

// Reads the plugin's host settings {"endpoints": [..], "pubkey": "..", "downloadPage": ".."}.
Settings settings_from_config(const Json& plugin_config, std::string current_version);

// The settings file in the application's configuration folder, same keys as the host
// settings; each key it holds replaces the built-in value ("endpoints": [] turns updates off).
inline constexpr const char* settings_file_name = "updater.json";
// Applies the file's text to `settings`; a file that is not one object with those keys
// of the right types fails with the reason and leaves `settings` unchanged.
Status apply_settings_file(Settings& settings, std::string_view file_text);
// Reads `dir`/updater.json when it exists; a failure lands in `settings.unusable`.
void load_settings_file(Settings& settings, const std::filesystem::path& dir);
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
