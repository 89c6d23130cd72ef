/*
 * Keeps a registry of running calls by window: a Running handle enters its token when built and
 * removes it when destroyed, and cancel reaches the tokens entered at that moment.
 */
#include "api/window_calls.hpp"

#include <vector>

namespace halvora::api {

WindowCalls::Running::Running(std::shared_ptr<WindowCalls> calls, std::string window)
    : calls_(std::move(calls)), window_(std::move(window)) {
  std::lock_guard lock(calls_->mutex_);
  calls_->running_.emplace(window_, token_);
}

WindowCalls::Running::~Running() {
  std::lock_guard lock(calls_->mutex_);
  auto [first, last] = calls_->running_.equal_range(window_);
  for (auto it = first; it != last; ++it) {
    // A window may have several calls, so the token, not the label, picks the entry to erase.
    if (it->second == token_) {
      calls_->running_.erase(it);
      break;
    }
  }
}

std::size_t WindowCalls::cancel(const std::string& window) {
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
