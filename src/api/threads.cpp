#include "api/threads.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace halvora::api {

namespace {
// Owned here for the life of the process; each task is bounded by the request limits.
// A request holds its thread from connect to last byte, so a size is how many requests
// of that kind run at once; more wait their turn in that lane only.
asio::thread_pool& pool(Lane lane) {
  static asio::thread_pool chat(8);
  static asio::thread_pool transcription(4);  // two calls' uploads (a call sends up to two)
  static asio::thread_pool lists(4);
  static asio::thread_pool background(2);
  switch (lane) {
    case Lane::chat:
      return chat;
    case Lane::transcription:
      return transcription;
    case Lane::lists:
      return lists;
    case Lane::background:
      break;
  }
  return background;
}
}  // namespace

void run_on_lane(Lane lane, std::function<void()> fn) { asio::post(pool(lane), std::move(fn)); }

}  // namespace halvora::api
