#pragma once
// An application on the in-memory desktop for tests: the grants, managed state,
// command bodies, plugins and windows each test asks for; page calls that wait for
// their answer while the test thread serves the main loop; the events pages got.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge/commands.hpp"
#include "shell/platform/fake/fake_platform.hpp"
#include "shell/plugin.hpp"

namespace halvora::test_support {

std::string read_file(const std::filesystem::path& path);
// Grants from JSON text; a text that does not parse throws (the test that wrote it fails).
shell::Grants grants(std::string_view json);
// The grants the program ships (config/capabilities.json).
shell::Grants real_grants();

// A temporary folder removed with everything in it.
struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

shell::WindowOptions hidden_window(std::string label);

struct HostOptions {
  HostOptions();
  // Product "Halvora", version "0.1.9", identifier "com.corvane.Halvora".
  shell::HostConfig config;
  shell::Grants grants;
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  // Bodies of the application's own commands; the bridge dispatches to them by kind.
  std::shared_ptr<const shell::CommandSet> commands;
  std::vector<std::function<void(shell::Builder&)>> state;
  // Created in order once the application is built.
  std::vector<shell::WindowOptions> windows;
  // Events the page of every window the host creates listens to.
  std::vector<std::string> listen;
  std::vector<shell::Monitor> monitors;
  shell::BuildOptions build;
  shell::AssetResolver assets;
  // XDG_DATA_HOME points at a folder of the host's own, removed at the end. Off for
  // tests that choose the folders themselves.
  bool private_data_home = true;
  // Runs before the runtime shuts down (to stop work a test left running).
  std::function<void(shell::App&)> before_shutdown;

  template <class T>
  HostOptions& manage(std::shared_ptr<T> object) {
    state.push_back([object](shell::Builder& b) { b.manage(object); });
    return *this;
  }
  template <class... P>
  HostOptions& with_plugins(P&&... p) {
    (plugins.push_back(std::forward<P>(p)), ...);
    return *this;
  }
};

// The plugins in an application with the real grants, plugin settings `plugin_settings`
// and hidden windows "main", "dashboard" and "capture-overlay-0"; XDG_DATA_HOME is left
// as the test set it.
HostOptions plugin_options(std::vector<std::unique_ptr<shell::Plugin>> plugins, Json plugin_settings = Json::object());

template <class... P>
std::vector<std::unique_ptr<shell::Plugin>> plugin_list(P&&... p) {
  std::vector<std::unique_ptr<shell::Plugin>> out;
  (out.push_back(std::forward<P>(p)), ...);
  return out;
}

class TestHost {
 public:
  // A build that fails throws, with the build's error text.
  explicit TestHost(HostOptions options = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Sends `command` as the page of `label` would and serves the main loop until it is
  // answered; no answer within `wait` answers not ok.
  shell::Answer call(const std::string& label, const std::string& command, Json args = Json::object(),
                     bool trusted = true, std::chrono::milliseconds wait = std::chrono::seconds(30));
  // From the page of "main".
  shell::Answer call(const std::string& command, Json args = Json::object()) {
    return call("main", command, std::move(args));
  }
  // Two texts name the window and the command (a text also converts to Json).
  shell::Answer call(const char* label, const char* command) {
    return call(std::string(label), command, Json::object());
  }
  // Sends a whole page message, as the page's bridge script would post it.
  shell::Answer call_message(const std::string& label, Json message, bool trusted = true,
                             std::chrono::milliseconds wait = std::chrono::seconds(30));

  // Creates the window; its page listens to the host's events.
  std::shared_ptr<shell::fake::FakeWindow> add_window(const shell::WindowOptions& options);
  std::shared_ptr<shell::fake::FakeWindow> window(const std::string& label) const {
    return platform->fake_window(label);
  }
  // The page of `label` listens to `event`; a refusal throws.
  void listen(const std::string& label, const std::string& event);

  // Payloads of `event` delivered to the page of `label` (after serving the loop).
  std::vector<Json> delivered(const std::string& label, const std::string& event);
  // Serves the loop, then forgets every event delivered so far.
  void clear_events() {
    platform->drain();
    platform->delivered.clear();
  }
  // Every delivery of `event`, to any page, so far.
  std::vector<shell::fake::DeliveredEvent> events(const std::string& event) const;
  // Serves the loop until `count` deliveries of `event` arrived or `wait` ran out.
  bool wait_for_event(const std::string& event, std::size_t count = 1,
                      std::chrono::milliseconds wait = std::chrono::seconds(30));

  const shell::CommandSet& commands() const { return *commands_; }
  // The private data folder; empty when the options turned it off.
  const std::filesystem::path& data_home() const { return data_home_; }

  shell::fake::FakePlatform* platform = nullptr;
  shell::App app;

 private:
  std::filesystem::path data_home_;
  std::shared_ptr<const shell::CommandSet> commands_;
  std::vector<std::string> listen_;
  std::function<void(shell::App&)> before_shutdown_;
};

}  // namespace halvora::test_support
