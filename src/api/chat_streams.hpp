#pragma once
// The hosted chat streams running now, by the window that started them, so that a
// window can end its own streams and only its own.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/cancel.hpp"

namespace halvora::api {

class ChatStreams {
 public:
  // Registers a stream of `window` until the returned handle is dropped.
  class Running {
   public:
    Running(std::shared_ptr<ChatStreams> streams, std::string window);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    const std::shared_ptr<CancelToken>& token() const { return token_; }

   private:
    std::shared_ptr<ChatStreams> streams_;
    std::string window_;
    std::shared_ptr<CancelToken> token_ = std::make_shared<CancelToken>();
  };

  // Cancels every stream of `window` running now; answers how many there were.
  std::size_t cancel(const std::string& window);

 private:
  std::mutex mutex_;
  std::multimap<std::string, std::shared_ptr<CancelToken>> running_;
};

}  // namespace halvora::api
