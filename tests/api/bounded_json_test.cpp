// Outside JSON is one value with only white space after it, in every reader that takes it:
// the library alone would end the text at a NUL byte and take what came before.
#include <gtest/gtest.h>

#include "api/bounded_json.hpp"
#include "api/recipe.hpp"
#include "api/service.hpp"
#include "api/sse_reader.hpp"
#include "service_fixture.hpp"

namespace halvora::api {
namespace {

using namespace std::string_literals;

TEST(BoundedJson, OneValueThenOnlyWhiteSpace) {
  struct Case {
    std::string text;
    bool read;
  } cases[] = {
      {R"({"a":1})", true},
      {" \n{\"a\":1}\r\n\t ", true},
      {"{\"a\":1}\0xyz"s, false},
      {"{\"choices\":[]}\0"s, false},
      {"{\"a\":1} \0"s, false},
      {"\0{\"a\":1}"s, false},
      {"{\"a\":\"\0\"}"s, false},
      {"[1]\0[2]"s, false},
      {R"({"a":1} x)", false},
  };
  for (const auto& c : cases) {
    const std::string shown = Json(c.text).dump(-1, ' ', true);
    EXPECT_EQ(!parse_answer_json(c.text).is_discarded(), c.read) << shown;
    EXPECT_EQ(!parse_bounded_json<Json>(c.text).is_discarded(), c.read) << shown;
    EXPECT_EQ(!parse_bounded_json<nlohmann::json>(c.text).is_discarded(), c.read) << shown;
  }
}

TEST(BoundedJson, ReadersRefuseWhatFollowsANul) {
  // A stream event: no delta taken from it.
  std::vector<std::string> deltas;
  SseReader reader([&](const std::string& t) { deltas.push_back(t); });
  reader.feed("data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\0junk\n\n"s);
  reader.feed("data: {\"choices\":[{\"delta\":{\"content\":\"y\"}}]}\n\n");
  EXPECT_EQ(deltas, std::vector<std::string>{"y"});
  // An error body: its text is the detail, not its "error" member.
  EXPECT_EQ(server_error_message(500, "{\"error\":\"E\"}\0"s, "", KeyOrder::error_first),
            "Server error (500 Internal Server Error): {\"error\":\"E\"}\0"s);
}

using testing::ServiceTest;

TEST_F(ServiceTest, AnActivityAnswerWithANulIsRefused) {
  fake->script("/api/activity", {{"body", "{\"success\":true,\"data\":[]}\0"s}});
  EXPECT_EQ(get_activity(ctx()).message(), "Failed to parse activity response: error decoding response body");
}

}  // namespace
}  // namespace halvora::api
