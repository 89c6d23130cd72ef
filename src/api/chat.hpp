#pragma once
// The streamed chat: request body, the server-sent-event reader and the command.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/context.hpp"
#include "shell/json.hpp"

namespace halvora::api {

struct ChatArgs {
  std::string user_message;
  std::optional<std::string> system_prompt;
  Json image_base64;  // null when absent
  std::optional<std::string> history;
};

// Compact JSON with every object's keys in ascending byte order.
std::string build_chat_body(const ChatArgs& args, const std::string& model, std::string_view extra_body_text);

// Reads the reply piece by piece. Lines are cut on the raw bytes and each whole
// line is decoded, so a character split between two pieces arrives intact.
class SseReader {
 public:
  using DeltaHandler = std::function<void(const std::string& text)>;
  explicit SseReader(DeltaHandler on_delta) : on_delta_(std::move(on_delta)) {}

  void feed(std::string_view piece);
  const std::string& answer() const { return answer_; }
  bool delta_seen() const { return delta_seen_; }
  const std::optional<Json>& usage() const { return usage_; }

 private:
  // Answers false for a "[DONE]" line.
  bool handle_line(std::string_view raw);
  DeltaHandler on_delta_;
  std::string pending_;  // bytes after the last line feed
  std::string answer_;
  std::optional<Json> usage_;
  bool delta_seen_ = false;
};

// The whole answer, or the rejection text.
Result<std::string> chat_stream_response(const ApiContext& ctx, const ChatArgs& args);

}  // namespace halvora::api
