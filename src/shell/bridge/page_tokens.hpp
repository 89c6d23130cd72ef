#pragma once
// Which page of a web view may reach the bridge. Each page load gets a token of its own, given
// to that page alone with its bridge script; every call carries it, and the view answers only
// calls of the page it shows (or of the page it is loading, which is about to replace it). Code
// of a page that a reload replaced can still run (a reply it waited for comes in) and can still
// post through `window`, which then names the new page: its calls carry the old token and are
// refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace halvora::shell {

class PageTokens {
 public:
  // A load starts: answers the token for the bridge script of the page it brings. A load that
  // was under way and never replaced the page is forgotten with its token.
  std::string load_started();
  // The loading page replaced the one before: the earlier page's token is no longer accepted.
  void load_committed();
  bool accepts(std::string_view token) const;

 private:
  std::string shown_;    // the page the view shows; empty before the first one
  std::string loading_;  // the page being loaded; empty when none is
};

// A call as the bridge script posts it: its page's token and, after a colon, the call's number
// in that page (the answer names it), a line break, then the call's JSON.
struct PageCall {
  std::string_view token;
  std::optional<std::uint64_t> id;  // none when the header has no number or a malformed one
  std::string_view json;
};
std::optional<PageCall> split_page_call(std::string_view text);

// The refusal of a call that no page the view shows made.
std::string not_available_text(const Json& message);

}  // namespace halvora::shell
