/*
 * Lets a test run audio command bodies directly and look at what reached the page. Construction
 * builds the app around a fake platform, opens the window, subscribes its page to the audio events
 * and then registers the commands. A call looks its body up in that set, runs it, and serves the
 * main loop until the answer is in. The event helpers read the platform's growing record of
 * deliveries, so their counts cover the fixture's whole life.
 */
#pragma once
// A real App on the in-memory platform, with a page in "main" that listens to the
// audio events, and the audio command bodies over a chosen backend.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

#include "shell/app.hpp"
#include "shell/bridge/commands.hpp"
#include "shell/platform/fake/fake_platform.hpp"
#include "speaker/commands/audio_backend.hpp"
#include "speaker/commands/audio_commands.hpp"
#include "speaker/commands/audio_state.hpp"

namespace halvora::speaker::testing {

inline const std::vector<std::string> kAudioEvents = {"speech-start",
                                                      "speech-detected",
                                                      "speech-discarded",
                                                      "audio-encoding-error",
                                                      "continuous-recording-start",
                                                      "recording-progress",
                                                      "continuous-recording-stopped",
                                                      "capture-started",
                                                      "capture-stopped",
                                                      "manual-stop-continuous",
                                                      "audio-capture-error"};

class AppFixture {
 public:
  explicit AppFixture(std::shared_ptr<AudioBackend> backend) {
    // mkdtemp writes the unique suffix over the X characters in place, so the template has to be a
    // writable array, not a literal.
    char dir[] = "/tmp/halvora-speaker-test.XXXXXX";
    data_dir_ = mkdtemp(dir);
    // The environment belongs to the whole process, so this has to be set before the app is built,
    // and a later fixture overrides it.
    setenv("XDG_DATA_HOME", data_dir_.c_str(), 1);
    auto owned = std::make_unique<shell::fake::FakePlatform>();
    // Ownership moves into build() below; this raw pointer is kept so that tests can still drive
    // and inspect the platform.
    platform = owned.get();
    shell::AppContext ctx;
    ctx.config.product_name = "Halvora";
    ctx.config.version = "0.1.9";
    ctx.config.identifier = "com.corvane.Halvora";
    // The grant covers listen alone, which is what the subscriptions below need.
    ctx.grants = *shell::Grants::parse(Json::parse(
        R"({"capabilities":[{"identifier":"t","windows":["main"],"plugins":{"event":{"commands":["listen"]}}}]})"));
    shell::Builder builder;
    builder.manage(std::make_shared<AudioState>(VadConfig{}));
    auto built = builder.build(std::move(ctx), std::move(owned));
    if (!built) throw std::runtime_error(built.message());
    app = *built;
    shell::WindowOptions main;
    main.label = "main";
    (void)app.create_window(main);
    for (const auto& e : kAudioEvents)
      platform->page_call("main", Json{{"cmd", "plugin:event|listen"}, {"args", {{"event", e}}}},
                          shell::Responder([](shell::Answer) {}));
    register_audio_commands(commands, std::move(backend));
  }
  ~AppFixture() {
    {
      auto& slot = *app.state<AudioState>().task;
      // A capture can empty the slot by itself, so the task is looked at and aborted under the
      // slot's mutex.
      std::lock_guard lock(slot.mutex);
      if (slot.task) slot.task->abort();
    }
    app.runtime().shutdown();
    // The data directory goes last, once the capture is aborted and the runtime has been shut
    // down.
    std::filesystem::remove_all(data_dir_);
  }

  // Runs a command as the dispatcher would (sync on this, the main thread; async on
  // a worker) and waits for its answer while serving the main loop.
  shell::Answer call(const std::string& name, Json args = Json::object(), bool async = true) {
    // Shared between this frame and the responder, which may run on a worker. A command must
    // answer once: a second set_value would throw.
    auto answer = std::make_shared<std::promise<shell::Answer>>();
    auto fut = answer->get_future();
    shell::Invoke inv;
    inv.name = name;
    inv.window_label = "main";
    inv.payload.body = std::move(args);
    inv.responder = shell::Responder([answer](shell::Answer a) { answer->set_value(std::move(a)); });
    const auto* command = commands.find(name);
    if (!command) throw std::runtime_error("no body for " + name);
    // Points into the command set, which has to stay in place until the spawned body has finished.
    const auto* body = &command->body;
    if (async) {
      auto shared = std::make_shared<shell::Invoke>(std::move(inv));
      shell::App a = app;
      app.runtime().spawn([body, shared, a]() mutable { (*body)(*shared, a); });
    } else {
      (*body)(inv, app);
    }
    platform->drain_until([&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          std::chrono::seconds(30));
    // Delivers what was still queued when the answer came, so the caller can check events right
    // after the call.
    platform->drain();
    return fut.get();
  }

  std::vector<shell::fake::DeliveredEvent> events(const std::string& name) const {
    std::vector<shell::fake::DeliveredEvent> out;
    for (const auto& e : platform->delivered)
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : platform->delivered) out.push_back(e.name);
    return out;
  }
  bool wait_for_event(const std::string& name, std::size_t count = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // The count is a total since construction, not the number of new events: to wait for one more
    // after two, pass 3.
    return platform->drain_until([&] { return events(name).size() >= count; }, limit);
  }

  shell::fake::FakePlatform* platform = nullptr;
  shell::App app;
  shell::CommandSet commands;

 private:
  std::string data_dir_;
};

}  // namespace halvora::speaker::testing
