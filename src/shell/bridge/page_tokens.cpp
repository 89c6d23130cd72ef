#include "shell/bridge/page_tokens.hpp"

#include "shell/random_hex.hpp"

namespace halvora::shell {

namespace {
constexpr std::size_t kTokenLength = 32;
}

std::string PageTokens::load_started() {
  loading_ = random_hex(kTokenLength);
  return loading_;
}

void PageTokens::load_committed() {
  if (loading_.empty()) return;
  shown_ = std::move(loading_);
  loading_.clear();
}

bool PageTokens::accepts(std::string_view token) const {
  if (token.empty()) return false;
  return token == shown_ || token == loading_;
}

std::optional<PageCall> split_page_call(std::string_view text) {
  const auto line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  return PageCall{text.substr(0, line_end), text.substr(line_end + 1)};
}

std::string not_available_text(const Json& message) {
  if (message.is_object()) {
    auto it = message.find("cmd");
    if (it != message.end() && it->is_string()) return "Command " + it->get<std::string>() + " is not available";
  }
  return "Command is not available";
}

}  // namespace halvora::shell
