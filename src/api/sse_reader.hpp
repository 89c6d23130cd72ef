#pragma once
// The server-sent-event reader of the streamed chat: pure logic, no I/O.
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace halvora::api {

// Reads the reply piece by piece. Lines are cut on the raw bytes and each whole
// line is decoded, so a character split between two pieces arrives intact. Every
// byte is looked at once, however long a line grows.
class SseReader {
 public:
  using DeltaHandler = std::function<void(const std::string& text)>;
  explicit SseReader(DeltaHandler on_delta, std::size_t max_line = std::numeric_limits<std::size_t>::max(),
                     std::size_t max_total = std::numeric_limits<std::size_t>::max())
      : on_delta_(std::move(on_delta)), max_line_(max_line), max_total_(max_total) {}

  // Answers false once the stream is refused: a line longer than `max_line`, or
  // more than `max_total` bytes in all (failure() then says which).
  bool feed(std::string_view piece);
  const std::string& answer() const { return answer_; }
  bool delta_seen() const { return delta_seen_; }
  const std::optional<Json>& usage() const { return usage_; }
  const std::string& failure() const { return failure_; }

 private:
  // Answers false for a "[DONE]" line.
  bool handle_line(std::string_view raw);
  bool refuse(std::string why);
  DeltaHandler on_delta_;
  std::size_t max_line_;
  std::size_t max_total_;
  std::size_t total_ = 0;
  std::string pending_;  // bytes after the last line feed, none of them a line feed
  std::string answer_;
  std::optional<Json> usage_;
  bool delta_seen_ = false;
  std::string failure_;
};

}  // namespace halvora::api
