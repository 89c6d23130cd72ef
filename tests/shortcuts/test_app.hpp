#pragma once
// An application on the in-memory platform with the shortcut state, an overlay
// "main" whose page listens to the shortcut events, and helpers to read them.
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/platform/fake/fake_platform.hpp"
#include "shortcuts/shortcut_state.hpp"

namespace halvora::shortcuts::testing {

inline const std::vector<std::string> shortcut_events = {
    "trigger-screenshot",       "focus-text-input",          "toggle-system-audio",        "start-audio-recording",
    "toggle-window-visibility", "custom-shortcut-triggered", "shortcut-registration-error"};

struct TestApp {
  shell::fake::FakePlatform* platform = nullptr;
  shell::App app;

  explicit TestApp(bool with_main = true) {
    ::setenv("XDG_DATA_HOME", "/tmp/halvora-shortcut-tests", 1);
    shell::AppContext ctx;
    ctx.config.product_name = "Halvora";
    ctx.config.version = "0.1.9";
    ctx.config.identifier = "com.corvane.Halvora.tests";
    ctx.grants = *shell::Grants::parse(Json::parse(R"({"capabilities":[{"identifier":"t","windows":["main","dashboard"],
        "local":true,"plugins":{"event":{"commands":["listen","unlisten","emit"]}}}]})"));
    auto fake = std::make_unique<shell::fake::FakePlatform>();
    platform = fake.get();
    shell::Builder builder;
    builder.manage(std::make_shared<WindowVisibility>());
    builder.manage(std::make_shared<RegisteredShortcuts>());
    builder.manage(std::make_shared<MoveWindowState>());
    app = *builder.build(std::move(ctx), std::move(fake));
    platform->adopt_current_thread_as_main();
    if (with_main) add_window("main", false);
  }
  ~TestApp() {
    app.runtime().shutdown();
    platform->drain();  // queued emits hold the application
  }

  shell::fake::FakeWindow& add_window(const std::string& label, bool visible) {
    shell::WindowOptions o;
    o.label = label;
    o.visible = visible;
    o.focus = false;
    (void)app.create_window(o);
    for (const auto& e : shortcut_events) {
      platform->page_call(label, Json{{"cmd", "plugin:event|listen"}, {"args", {{"event", e}, {"handler", 1}}}},
                          shell::Responder([](shell::Answer) {}));
    }
    return window(label);
  }
  shell::fake::FakeWindow& window(const std::string& label) { return *platform->fake_window(label); }

  // Events that reached the page of "main", as [name, payload] pairs.
  Json events() {
    platform->drain();
    Json out = Json::array();
    for (const auto& d : platform->delivered)
      if (d.window == "main") out.push_back(Json::array({d.name, d.payload}));
    return out;
  }
  void clear_events() {
    platform->drain();
    platform->delivered.clear();
  }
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
