#include "api/threads.hpp"

#include "shell/app.hpp"

namespace halvora::api {

namespace {
struct PoolShape {
  const char* name;
  unsigned threads;
};

// A request holds its thread from connect to last byte, so a size is how many requests
// of that kind run at once; more wait their turn in that lane only. Each task is
// bounded by the request limits.
PoolShape shape(Lane lane) {
  switch (lane) {
    case Lane::chat:
      return {"api.chat", 8};
    case Lane::transcription:
      return {"api.transcription", 4};  // two calls' uploads (a call sends up to two)
    case Lane::lists:
      return {"api.lists", 4};
    case Lane::background:
      break;
  }
  return {"api.background", 2};
}
}  // namespace

void run_on_lane(const shell::App& app, Lane lane, std::function<void()> fn) {
  const auto pool = shape(lane);
  app.runtime().spawn_on(pool.name, pool.threads, std::move(fn));
}

}  // namespace halvora::api
