#pragma once
// Plugins in an application on the in-memory platform, with the real grants of
// config/capabilities.json and the windows "main", "dashboard" and
// "capture-overlay-0"; page calls go through the shell's routing and grant checks.
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/platform/fake/fake_platform.hpp"
#include "shell/plugin.hpp"

namespace halvora::test_host {

struct Reply {
  bool ok = false;
  Json value;
  std::string error;
};

inline shell::Grants real_grants() {
  std::ifstream in(HALVORA_SOURCE_DIR "/config/capabilities.json");
  std::ostringstream s;
  s << in.rdbuf();
  return *shell::Grants::parse(Json::parse(s.str()));
}

struct PluginHost {
  shell::fake::FakePlatform* platform = nullptr;
  shell::App app;

  PluginHost(std::vector<std::unique_ptr<shell::Plugin>> plugins, Json plugin_settings) {
    shell::AppContext ctx;
    ctx.config.product_name = "Halvora";
    ctx.config.version = "0.1.9";
    ctx.config.identifier = "com.corvane.Halvora";
    ctx.config.plugins = std::move(plugin_settings);
    ctx.grants = real_grants();
    auto fake = std::make_unique<shell::fake::FakePlatform>();
    platform = fake.get();
    shell::Builder builder;
    for (auto& p : plugins) builder.plugin(std::move(p));
    auto built = builder.build(std::move(ctx), std::move(fake));
    if (!built) throw std::runtime_error(built.message());
    app = *built;
    platform->adopt_current_thread_as_main();
    for (const char* label : {"main", "dashboard", "capture-overlay-0"}) {
      shell::WindowOptions o;
      o.label = label;
      o.visible = false;
      (void)app.create_window(o);
    }
  }
  ~PluginHost() { app.runtime().shutdown(); }

  Reply call(const std::string& label, const std::string& cmd, Json args) {
    auto reply = std::make_shared<Reply>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    platform->page_call(label, Json{{"cmd", cmd}, {"args", std::move(args)}},
                        shell::Responder([reply, done](shell::Answer a) {
                          reply->ok = a.ok;
                          reply->value = std::move(a.value);
                          reply->error = std::move(a.error);
                          done->store(true);
                        }));
    if (!platform->drain_until([&] { return done->load(); }, std::chrono::seconds(30))) return {false, {}, "no answer"};
    return *reply;
  }
};

template <class... P>
std::vector<std::unique_ptr<shell::Plugin>> plugin_list(P&&... p) {
  std::vector<std::unique_ptr<shell::Plugin>> out;
  (out.push_back(std::forward<P>(p)), ...);
  return out;
}

}  // namespace halvora::test_host
