/*
 * Each Running handle enters its token under its window's label and takes it out again when
 * destroyed, sharing ownership of the registry so that it still exists then.
 */
#include "api/chat_streams.hpp"

#include <vector>

namespace halvora::api {

ChatStreams::Running::Running(std::shared_ptr<ChatStreams> streams, std::string window)
    : streams_(std::move(streams)), window_(std::move(window)) {
  std::lock_guard lock(streams_->mutex_);
  streams_->running_.emplace(window_, token_);
}

ChatStreams::Running::~Running() {
  std::lock_guard lock(streams_->mutex_);
  auto [first, last] = streams_->running_.equal_range(window_);
  for (auto it = first; it != last; ++it) {
    // A window can have several streams, so the entry is found by its token; erasing by label
    // would drop the others too.
    if (it->second == token_) {
      streams_->running_.erase(it);
      break;
    }
  }
}

std::size_t ChatStreams::cancel(const std::string& window) {
  // These shared pointers keep the tokens alive if their handles go away once the lock is
  // released.
  std::vector<std::shared_ptr<CancelToken>> tokens;
  {
    std::lock_guard lock(mutex_);
    auto [first, last] = running_.equal_range(window);
    for (auto it = first; it != last; ++it) tokens.push_back(it->second);
  }
  // Outside the registry's lock: a cancel waits for an event being handed over.
  for (const auto& t : tokens) t->cancel();
  return tokens.size();
}

}  // namespace halvora::api
