// Which page load of a view the bridge answers, and how a call names it.
#include "shell/bridge/page_tokens.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using halvora::Json;
using halvora::shell::not_available_text;
using halvora::shell::PageTokens;
using halvora::shell::split_page_call;

TEST(PageTokens, OnlyThePageShownAndThePageLoadingInItsPlaceAreAnswered) {
  PageTokens tokens;
  EXPECT_FALSE(tokens.accepts(""));
  const std::string first = tokens.load_started();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_TRUE(tokens.accepts(first));  // its document may call before the commit is heard of
  tokens.load_committed();
  EXPECT_TRUE(tokens.accepts(first));

  // A reload: the page shown is answered until the new one replaces it, then never again.
  const std::string second = tokens.load_started();
  EXPECT_NE(second, first);
  EXPECT_TRUE(tokens.accepts(first));
  EXPECT_TRUE(tokens.accepts(second));
  tokens.load_committed();
  EXPECT_FALSE(tokens.accepts(first));
  EXPECT_TRUE(tokens.accepts(second));

  // A load given up for another one before it replaced the page: its token goes with it.
  const std::string abandoned = tokens.load_started();
  const std::string third = tokens.load_started();
  EXPECT_FALSE(tokens.accepts(abandoned));
  EXPECT_TRUE(tokens.accepts(second));
  tokens.load_committed();
  EXPECT_FALSE(tokens.accepts(second));
  EXPECT_TRUE(tokens.accepts(third));
  tokens.load_committed();  // a second commit changes nothing
  EXPECT_TRUE(tokens.accepts(third));
  EXPECT_FALSE(tokens.accepts(""));
  EXPECT_FALSE(tokens.accepts(third.substr(1)));
}

TEST(PageTokens, ACallIsItsTokenAndNumberLineThenItsJson) {
  constexpr std::optional<std::uint64_t> none;
  struct Row {
    const char* text;
    bool splits;
    const char* token;
    std::optional<std::uint64_t> id;
    const char* json;
  };
  const Row rows[] = {
      {"abc:7\n{\"cmd\":\"x\"}", true, "abc", 7, "{\"cmd\":\"x\"}"},
      {"abc:18446744073709551615\n{}", true, "abc", UINT64_MAX, "{}"},
      {"abc:0\n{\"s\":\"a\\nb\"}\nmore", true, "abc", 0, "{\"s\":\"a\\nb\"}\nmore"},
      // A header without a number, or with a malformed one, names no call to answer.
      {"abc\n{\"cmd\":\"x\"}", true, "abc", none, "{\"cmd\":\"x\"}"},
      {"abc:\n{}", true, "abc", none, "{}"},
      {"abc:7x\n{}", true, "abc", none, "{}"},
      {"abc:-7\n{}", true, "abc", none, "{}"},
      {"abc:99999999999999999999\n{}", true, "abc", none, "{}"},
      {"\n{}", true, "", none, "{}"},
      {"{\"cmd\":\"x\"}", false, "", none, ""},
      {"", false, "", none, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto call = split_page_call(row.text);
    ASSERT_EQ(call.has_value(), row.splits);
    if (!call) continue;
    EXPECT_EQ(call->token, row.token);
    EXPECT_EQ(call->id, row.id);
    EXPECT_EQ(call->json, row.json);
  }
  EXPECT_EQ(not_available_text(Json{{"cmd", "plugin:sql|execute"}}), "Command plugin:sql|execute is not available");
  EXPECT_EQ(not_available_text(Json{{"cmd", 7}}), "Command is not available");
  EXPECT_EQ(not_available_text(Json()), "Command is not available");
}

}  // namespace
