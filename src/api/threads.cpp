#include "api/threads.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace halvora::api {

namespace {
// Owned here for the life of the process; each task is bounded by the request limits.
asio::thread_pool& network_pool() {
  static asio::thread_pool pool(8);
  return pool;
}
asio::thread_pool& background_pool() {
  static asio::thread_pool pool(2);
  return pool;
}
}  // namespace

void run_on_network_thread(std::function<void()> fn) { asio::post(network_pool(), std::move(fn)); }
void run_on_background_thread(std::function<void()> fn) { asio::post(background_pool(), std::move(fn)); }

}  // namespace halvora::api
