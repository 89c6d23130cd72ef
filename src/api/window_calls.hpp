#pragma once
// Hosted calls running now, by the window that started them, so that a window can end
// its own calls and only its own.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/cancel.hpp"

namespace halvora::api {

class WindowCalls {
 public:
  // Registers a call of `window` until the handle is dropped; the call runs with its token.
  class Running {
   public:
    Running(std::shared_ptr<WindowCalls> calls, std::string window);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    const std::shared_ptr<CancelToken>& token() const { return token_; }

   private:
    std::shared_ptr<WindowCalls> calls_;
    std::string window_;
    std::shared_ptr<CancelToken> token_ = std::make_shared<CancelToken>();
  };

  // Cancels every call of `window` running now; answers how many there were.
  std::size_t cancel(const std::string& window);

 private:
  std::mutex mutex_;
  std::multimap<std::string, std::shared_ptr<CancelToken>> running_;
};

}  // namespace halvora::api
