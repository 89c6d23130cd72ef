#pragma once
// The streamed chat: request body and the command (the stream reader is sse_reader.hpp).
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "api/context.hpp"
#include "api/sse_reader.hpp"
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

inline constexpr std::string_view chat_cancelled_text = "Chat stream cancelled";

// The whole answer, or the rejection text. With `ctx.cancel` set, a cancel ends it
// with chat_cancelled_text and no event follows the cancel.
Result<std::string> chat_stream_response(const ApiContext& ctx, const ChatArgs& args);

}  // namespace halvora::api
