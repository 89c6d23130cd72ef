#include "api/threads.hpp"

#include "shell/app.hpp"
#include "shell/runtime/runtime.hpp"

namespace halvora::api {

namespace {
struct PoolShape {
  const char* name;
  shell::Runtime::PoolSize size;
};

// A request holds its thread from connect to last byte, so a size is how many requests
// of that kind run at once; more wait their turn in that lane only. Each task is
// bounded by the request limits.
PoolShape shape(Lane lane) {
  switch (lane) {
    case Lane::chat:
      return {"api.chat", {8, 8}};
    case Lane::transcription:
      // An utterance's call must not wait behind calls stalled on a speech service that has
      // since recovered: one that finds every thread held gets its own. Each call ends within
      // its time limit, so the bound is what a live call can send in that time and more.
      return {"api.transcription", {4, 64}};
    case Lane::lists:
      return {"api.lists", {4, 4}};
    case Lane::background:
      break;
  }
  return {"api.background", {2, 2}};
}
}  // namespace

void run_on_lane(const shell::App& app, Lane lane, std::function<void()> fn) {
  const auto pool = shape(lane);
  app.runtime().spawn_on(pool.name, pool.size, std::move(fn));
}

}  // namespace halvora::api
