// Answers of the loopback fake whose strings are not all Unicode text (a lone surrogate
// escape, bytes that are not UTF-8): the error text and the stream's deltas are taken from
// the members that are, and a bad string spoils only the member that holds it.
#include <gtest/gtest.h>

#include "api/chat.hpp"
#include "service_fixture.hpp"
#include "shell/base64.hpp"

namespace halvora::api {
namespace {

using testing::ServiceTest;

Json raw_body(long status, const std::string& body) {
  return {{"status", status}, {"body_b64", shell::base64_encode(body)}};
}

TEST_F(ServiceTest, ErrorTextIsTakenFromTheMembersThatAreText) {
  struct Case {
    const char* name;
    std::string body;
    std::string detail;
  } cases[] = {
      {"skipped surrogate", R"({"error":"quota","x":"\ud800"})", "quota"},
      {"skipped bytes", "{\"error\":\"quota\",\"x\":\"\xff\xfe\"}", "quota"},
      {"skipped member name", R"({"\udc00":1,"error":"quota"})", "quota"},
      {"nested skipped string", R"({"x":{"y":["\ud800\ud800"]},"error":"quota"})", "quota"},
      {"error is no text: message", R"({"error":"bad \ud800","message":"M"})", "M"},
      {"neither is text: whole body", R"({"error":"\udc00"})", R"({"error":"\udc00"})"},
      {"a pair is text", R"({"error":"a\ud83d\ude00"})", "a\xF0\x9F\x98\x80"},
      {"broken escape is no JSON", R"({"error":"quota","x":"\q"})", R"({"error":"quota","x":"\q"})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"error\":\"quota\"}", "quota"},
      {"repeated name keeps the last", R"({"error":"one","error":"two"})", "two"},
  };
  for (const auto& c : cases) {
    fake->script("/api/models", raw_body(400, c.body));
    EXPECT_EQ(fetch_models(ctx()).message(), "Server error (400 Bad Request): " + c.detail) << c.name;
  }
  fake->script("/api/activity", raw_body(503, R"({"message":"later","error":"\ud800"})"));
  EXPECT_EQ(get_activity(ctx()).message(), "Server error (503 Service Unavailable): later");

  // The chat's rules see the member too: only the parsed text holds "over quota".
  serve_config(config({{"errors", Json::array({Json{{"includes", "over quota"}, {"error", "Out of quota"}},
                                               Json{{"includes", ""}, {"error", "Generic"}}})}}));
  fake->script("/v1/chat/completions", raw_body(429, R"({"error":"over \u0071uota","id":"\ud800"})"));
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), "Out of quota");
  join_background();
}

// A delta whose own text is not Unicode text is skipped as one whose content is no string;
// the stream goes on.
TEST_F(ServiceTest, StreamLinesKeepTheirDeltaWhatEverElseTheyHold) {
  const std::vector<std::string> lines = {
      R"({"choices":[{"delta":{"content":"a"}}],"x":"\ud800"})",
      R"({"id":"\udc00","choices":[{"delta":{"content":"b","role":"\ud800"}}]})",
      R"({"choices":[{"delta":{"content":"c"}},{"delta":{"content":"\ud800"}}]})",
      R"({"\ud800":1,"choices":[{"delta":{"content":"d"}}]})",
      "{\"choices\":[{\"delta\":{\"content\":\"e\"}}],\"x\":\"\xff\"}",
      R"({"choices":[{"delta":{"content":"lost \ud800"}}]})",
      R"({"usage":{"note":"\ud800"},"choices":[{"delta":{"content":"f"}}]})",
      R"({"usage":{"total_tokens":3},"choices":[{"delta":{"content":"\udfff"}}]})",
  };
  Json pieces = Json::array();
  for (const auto& line : lines) pieces.push_back({{"data_b64", shell::base64_encode("data: " + line + "\n\n")}});
  pieces.push_back({{"data", "data: [DONE]\n\n"}});
  serve_config(config());
  fake->script("/v1/chat/completions", {{"pieces", pieces}});
  auto answer = chat_stream_response(ctx(), ChatArgs{"q"});
  ASSERT_TRUE(answer) << answer.message();
  EXPECT_EQ(*answer, "abcdef");
  join_background();
  std::vector<std::pair<std::string, Json>> want;
  for (const char* t : {"a", "b", "c", "d", "e", "f"}) want.emplace_back("chat_stream_chunk", t);
  want.emplace_back("chat_stream_complete", "abcdef");
  EXPECT_EQ(events, want);
  // The first usage that is all text is the one sent.
  auto ping = fake->requests_to("/api/activity");
  ASSERT_EQ(ping.size(), 1u);
  EXPECT_EQ(Json::parse(testing::body_of(ping[0]))["usage"], (Json{{"total_tokens", 3}}));
}

}  // namespace
}  // namespace halvora::api
