/*
 * Gives each page load a fresh random token and checks the tokens that calls carry. A token starts
 * as the loading one and replaces the shown one on commit. The free functions split a call's text
 * and word a refusal.
 */
#include "shell/bridge/page_tokens.hpp"

#include <charconv>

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
  // A commit with no load started keeps the shown token.
  if (loading_.empty()) return;
  shown_ = std::move(loading_);
  loading_.clear();
}

bool PageTokens::accepts(std::string_view token) const {
  // Either stored token can be empty, and an empty one must not match it.
  if (token.empty()) return false;
  return token == shown_ || token == loading_;
}

std::optional<PageCall> split_page_call(std::string_view text) {
  const auto line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::string_view header = text.substr(0, line_end);
  PageCall call{header, std::nullopt, text.substr(line_end + 1)};
  const auto colon = header.find(':');
  if (colon == std::string_view::npos) return call;
  call.token = header.substr(0, colon);
  const std::string_view number = header.substr(colon + 1);
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
  // The number must fill the rest of the header: "ab:7" gives id 7, while "ab:7x", "ab:" or an
  // overflowing number keeps the token but leaves the id unset.
  if (error == std::errc() && end == number.data() + number.size() && !number.empty()) call.id = id;
  return call;
}

std::string not_available_text(const Json& message) {
  if (message.is_object()) {
    auto it = message.find("cmd");
    if (it != message.end() && it->is_string()) return "Command " + it->get<std::string>() + " is not available";
  }
  return "Command is not available";
}

}  // namespace halvora::shell
