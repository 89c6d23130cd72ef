#pragma once
// The client's own threads: network waits never hold the task runtime's workers,
// which audio and capture commands share, and each kind of request has its own
// bounded pool, so a hanging endpoint of one kind never holds up another. The pools
// belong to the application's runtime, which stops and joins them at shutdown.
#include <functional>

namespace halvora::shell {
class App;
}

namespace halvora::api {

enum class Lane {
  chat,           // chat streams
  transcription,  // speech-to-text, up to two long uploads a call
  lists,          // models, prompts, system prompts, activity
  background,     // detached error reports and usage pings
};

void run_on_lane(const shell::App& app, Lane lane, std::function<void()> fn);

}  // namespace halvora::api
