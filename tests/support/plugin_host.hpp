/*
 * Builds an App around a fake platform and lets a test act as one of its pages. A call goes in
 * through the platform, which is then drained on the test's own thread until the responder has
 * stored an answer or the wait runs out. Events take the same route: listen subscribes a page, and
 * delivered drains the queue before filtering what the platform recorded.
 */
#pragma once
// Plugins in an application on the in-memory platform, with the real grants of
// config/capabilities.json, windows "main", "dashboard" and "capture-overlay-0",
// and a blocking page call.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/platform/fake/fake_platform.hpp"
#include "shell/plugin.hpp"

namespace halvora::test_support {

// A file that cannot be opened reads as an empty string, with no error raised.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline shell::Grants real_grants() {
  return *shell::Grants::parse(Json::parse(read_file(HALVORA_SOURCE_DIR "/config/capabilities.json")));
}

// A page call's outcome.
struct Reply {
  bool ok = false;
  Json value;
  std::string error;
};

struct PluginHost {
  shell::fake::FakePlatform* platform = nullptr;
  shell::App app;

  explicit PluginHost(std::vector<std::unique_ptr<shell::Plugin>> plugins, Json plugin_settings = Json::object()) {
    shell::AppContext ctx;
    ctx.config.product_name = "Halvora";
    ctx.config.version = "0.1.9";
    ctx.config.identifier = "com.corvane.Halvora";
    ctx.config.plugins = std::move(plugin_settings);
    ctx.grants = real_grants();
    auto fake = std::make_unique<shell::fake::FakePlatform>();
    // Taken before the move into build, which leaves `fake` empty; the pointer is borrowed, not
    // owned.
    platform = fake.get();
    shell::Builder builder;
    for (auto& p : plugins) builder.plugin(std::move(p));
    auto built = builder.build(std::move(ctx), std::move(fake));
    if (!built) throw std::runtime_error(built.message());
    app = *built;
    // The thread that constructs the host becomes the main thread, the one that later drains the
    // platform.
    platform->adopt_current_thread_as_main();
    for (const char* label : {"main", "dashboard", "capture-overlay-0"}) {
      shell::WindowOptions o;
      o.label = label;
      o.visible = false;
      (void)app.create_window(o);
    }
  }
  // Runs before the members are destroyed, so the runtime stops while the app still exists.
  ~PluginHost() { app.runtime().shutdown(); }

  Reply call(const std::string& label, const std::string& cmd, Json args = Json::object(),
             std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    // Shared with the responder, because an answer may arrive after a timeout has already ended
    // this call and its locals.
    auto reply = std::make_shared<Reply>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    platform->page_call(label, Json{{"cmd", cmd}, {"args", std::move(args)}},
                        shell::Responder([reply, done](shell::Answer a) {
                          reply->ok = a.ok;
                          reply->value = std::move(a.value);
                          reply->error = std::move(a.error);
                          // Set last, so that whoever sees `done` also sees the complete reply.
                          done->store(true);
                        }));
    // A timeout comes back as a failed Reply, not as an exception.
    if (!platform->drain_until([&] { return done->load(); }, timeout)) {
      Reply r;
      r.error = "no answer within the test's wait";
      return r;
    }
    return *reply;
  }
  Reply call(const std::string& cmd, Json args = Json::object()) { return call("main", cmd, std::move(args)); }

  void listen(const std::string& label, const std::string& event) {
    auto r = call(label, "plugin:event|listen", Json{{"event", event}, {"handler", 1}});
    if (!r.ok) throw std::runtime_error(r.error);
  }
  // Payloads of `event` delivered to the page of `label`.
  std::vector<Json> delivered(const std::string& label, const std::string& event) {
    platform->drain();
    std::vector<Json> out;
    for (const auto& d : platform->delivered)
      if (d.window == label && d.name == event) out.push_back(d.payload);
    return out;
  }
};

template <class... P>
std::vector<std::unique_ptr<shell::Plugin>> plugin_list(P&&... p) {
  // Filled by push_back in argument order, since an initializer list would have to copy the
  // unique_ptrs.
  std::vector<std::unique_ptr<shell::Plugin>> out;
  (out.push_back(std::forward<P>(p)), ...);
  return out;
}

// A temporary folder removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    // A writable array, as mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/halvora-plugin-test.XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace halvora::test_support
