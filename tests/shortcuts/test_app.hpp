#pragma once
// The test host with the shortcut state and commands, and an overlay "main" whose
// page listens to the shortcut events.
#include <string>
#include <vector>

#include "shortcuts/shortcut_state.hpp"
#include "shortcuts/shortcuts.hpp"
#include "support/log_capture.hpp"
#include "support/test_host.hpp"

namespace halvora::shortcuts::testing {

using test_support::TestHost;

inline test_support::HostOptions shortcut_options(bool with_main = true) {
  test_support::HostOptions o;
  o.grants = test_support::grants(R"({"capabilities":[{"identifier":"t","windows":["main","dashboard"],
      "local":true,"plugins":{"event":{"commands":["listen","unlisten","emit"]}}}]})");
  o.manage(std::make_shared<WindowVisibility>());
  o.manage(std::make_shared<RegisteredShortcuts>());
  o.manage(std::make_shared<MoveWindowState>());
  auto commands = std::make_shared<shell::CommandSet>();
  register_shortcut_commands(*commands);
  o.commands = std::move(commands);
  o.listen = {"trigger-screenshot",         "focus-text-input",         "toggle-system-audio",
              "start-audio-recording",      "toggle-window-visibility", "custom-shortcut-triggered",
              "shortcut-registration-error"};
  if (with_main) o.windows.push_back(test_support::hidden_window("main"));
  return o;
}

// Events that reached the page of "main", as [name, payload] pairs.
inline Json main_events(TestHost& t) {
  t.platform->drain();
  Json out = Json::array();
  for (const auto& d : t.platform->delivered)
    if (d.window == "main") out.push_back(Json::array({d.name, d.payload}));
  return out;
}

// What the shortcut code logs while this is in scope.
struct ShortcutLog : test_support::LogCapture {
  ShortcutLog() : LogCapture("Halvora_lib::shortcuts") {}
};

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace halvora::shortcuts::testing
