#pragma once
// An application on the fake desktop: the real command table, grants and host
// configuration, windows as records, the main loop drained by the test.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/command_table.hpp"
#include "shell/app.hpp"
#include "shell/platform/fake/fake_platform.hpp"

namespace halvora::testing {

struct CallResult {
  bool ok = false;
  Json value;
  std::string error;
};

class AppFixture {
 public:
  // Monitors default to one primary 1920x1080 monitor at the origin.
  explicit AppFixture(std::vector<shell::Monitor> monitors = {default_monitor()}, bool create_declared_windows = true);
  ~AppFixture();

  static shell::Monitor default_monitor();
  // Sends a call as the page of `label` would and waits for its answer.
  CallResult call(const std::string& label, const std::string& command, Json args = Json::object(),
                  bool trusted = true);
  // Sends a whole page message, as the page's bridge script would post it.
  CallResult call_message(const std::string& label, Json message, bool trusted = true);
  std::shared_ptr<shell::fake::FakeWindow> window(const std::string& label) { return platform->fake_window(label); }

  shell::fake::FakePlatform* platform = nullptr;
  shell::App app;
  std::filesystem::path data_home;
};

}  // namespace halvora::testing
