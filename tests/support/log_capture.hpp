#pragma once
// What one module's logger writes while this is in scope, the message text alone and
// one line each, so tests match the exact texts whatever the program's line format.
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "shell/log.hpp"

namespace halvora::test_support {

class LogCapture {
 public:
  explicit LogCapture(const std::string& module)
      : logger_(shell::module_log(module)), sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_, true)) {
    sink_->set_pattern("%v");
    logger_.sinks().push_back(sink_);
  }
  ~LogCapture() { std::erase(logger_.sinks(), sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line so far, each ending in a newline.
  std::string text() const {
    sink_->flush();
    return out_.str();
  }

 private:
  spdlog::logger& logger_;
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace halvora::test_support
