#pragma once
// The test host with the audio state and the audio command bodies over a chosen
// backend, and a page in "main" that listens to the audio events.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speaker/commands/audio_backend.hpp"
#include "speaker/commands/audio_commands.hpp"
#include "speaker/commands/audio_state.hpp"
#include "support/test_host.hpp"

namespace halvora::speaker::testing {

using test_support::TestHost;

inline test_support::HostOptions audio_options(std::shared_ptr<AudioBackend> backend) {
  test_support::HostOptions o;
  o.grants = test_support::grants(
      R"({"capabilities":[{"identifier":"t","windows":["main"],"plugins":{"event":{"commands":["listen","emit"]}}}]})");
  o.manage(std::make_shared<AudioState>(VadConfig{}));
  auto commands = std::make_shared<shell::CommandSet>();
  register_audio_commands(*commands, std::move(backend));
  o.commands = std::move(commands);
  o.listen = {"speech-start",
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
  shell::WindowOptions main;
  main.label = "main";
  o.windows.push_back(main);
  // A capture the test left running ends before the runtime does.
  o.before_shutdown = [](shell::App& app) {
    auto& slot = *app.state<AudioState>().task;
    std::lock_guard lock(slot.mutex);
    if (slot.task) slot.task->abort();
  };
  return o;
}

inline std::vector<std::string> event_names(const TestHost& host) {
  std::vector<std::string> out;
  for (const auto& e : host.platform->delivered) out.push_back(e.name);
  return out;
}

}  // namespace halvora::speaker::testing
