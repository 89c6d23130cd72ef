/*
 * Feeds JSON texts to the strict parser, the bounded parser and the depth check, and compares the
 * resulting value or the exact error text, position included. One table runs the refusing and the
 * marking mode on the same input, so marking may differ from refusing only where a name repeats.
 * The mode that keeps the last value is held against the JSON library's own parse instead. The
 * depth test works at the nesting limit and far beyond it.
 */
#include <gtest/gtest.h>

#include <optional>

#include "shell/json_depth.hpp"
#include "shell/json_strict.hpp"

namespace halvora::shell {
namespace {

// Members go in one by one in the listed order, so a row writes the marker after the name it
// belongs to.
Json marked_object(std::initializer_list<std::pair<std::string, Json>> members) {
  Json out = Json::object();
  for (const auto& [name, value] : members) out[name] = value;
  return out;
}

// The extra member that marking adds to an object where "a" repeats. Its value is true, and there
// is one of it however often the name comes back.
const std::string repeat_a = repeated_member_key("a");

// The two outcomes pick the checks: no error means both modes read the same value, an error alone
// means both fail with the same text, and an error with a marked value means only the refusing
// mode fails.
struct Case {
  std::string text;
  std::string error;  // empty: parses
  // With repeated names marked instead of refused, the value read; unset: the same
  // outcome as when they are refused.
  std::optional<Json> marked = std::nullopt;
};

TEST(StrictJson, RefusesWhatALenientReaderWouldTake) {
  // Columns count bytes from 1 and start again on each line. In {"a":1,"a":2} the second name
  // spans columns 8 to 10, and the error points at its closing quote. A third "a" changes nothing
  // there, as the first repeat is the one reported.
  const std::vector<Case> cases = {
      {R"({"a":1,"b":[true,null,"x"]})", ""},
      {" \n\t{\"a\":1} \r\n", ""},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10", marked_object({{"a", 2}, {repeat_a, true}})},
      {R"({"a":1,"a":2,"a":3})", "duplicate field `a` at line 1 column 10",
       marked_object({{"a", 3}, {repeat_a, true}})},
      {"{\n  \"a\": {\"b\": 1, \"b\": 2}\n}", "duplicate field `b` at line 2 column 19",
       marked_object({{"a", marked_object({{"b", 2}, {repeated_member_key("b"), true}})}})},
      // Each object keeps its own names: a repeat is marked where it happens.
      {R"([{"k":1,"k":1},{"k":2}])", "duplicate field `k` at line 1 column 11",
       Json::array({marked_object({{"k", 1}, {repeated_member_key("k"), true}}), marked_object({{"k", 2}})})},
      {R"({"a":{"x":1},"b":{"x":1}})", ""},  // the same name in two objects is fine
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      // The library reads a NUL byte as the end of its input; it is a character here.
      {std::string("{}\0", 3), "trailing characters at line 1 column 3"},
      {std::string("{}\0junk", 7), "trailing characters at line 1 column 3"},
      {std::string("{\"a\":1}\0{\"a\":2}", 15), "trailing characters at line 1 column 8"},
      {std::string("{} \0", 4), "trailing characters at line 1 column 4"},
      {std::string("{} \0\xff", 5), "trailing characters at line 1 column 4"},
      {std::string("[\"a\0\"]", 5),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":"b)", "EOF while parsing a string at line 1 column 7"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 10"},
      {R"({"a":[],})", "key must be a string at line 1 column 9"},
      {R"([1 2])", "expected `,` or `]` at line 1 column 4"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
      {"{\"\xff\":1}", "invalid unicode code point at line 1 column 3"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\ud83d\ude00")", ""},
      {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto refused = parse_strict_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(refused.has_value()) << c.text << ": " << (refused ? "" : refused.message());
    } else {
      ASSERT_FALSE(refused.has_value()) << c.text;
      EXPECT_EQ(refused.message(), c.error) << c.text;
    }
    // The same text again, now with repeats allowed.
    auto marked = parse_strict_json(c.text, RepeatedNames::mark);
    if (c.marked) {
      ASSERT_TRUE(marked.has_value()) << c.text << ": " << marked.message();
      EXPECT_EQ(*marked, *c.marked) << c.text;
    } else if (refused) {
      // No name repeats in these rows, so marking must add nothing to the value.
      ASSERT_TRUE(marked.has_value()) << c.text;
      EXPECT_EQ(*marked, *refused) << c.text;
    } else {
      // Marking forgives repeated names only; any other error must come out word for word the
      // same.
      ASSERT_FALSE(marked.has_value()) << c.text;
      EXPECT_EQ(marked.message(), refused.message()) << c.text;
    }
  }
}

// Kept as the JSON library keeps it: the last value, at the first one's place, and no mark.
TEST(StrictJson, RepeatedNamesKeepTheLastValue) {
  for (const char* text : {R"({"a":1,"b":0,"a":2})", R"({"a":{"b":1,"b":[2]},"a":{"c":3}})", R"([{"k":1,"k":1}])"}) {
    auto r = parse_strict_json(text, RepeatedNames::keep_last);
    ASSERT_TRUE(r.has_value()) << text;
    // Comparing the printed text checks member order as well as values. The first text becomes
    // {"a":2,"b":0}; in the second the later "a" replaces the earlier object whole, without
    // merging their members.
    EXPECT_EQ(r->dump(), Json::parse(text).dump()) << text;
  }
}

TEST(StrictJson, KeepsMemberOrderAndValues) {
  const std::string text = R"({"z":1,"a":[1.5,-2,18446744073709551615],"m":{"k":"\u00e9"}})";
  for (auto repeated : {RepeatedNames::refuse, RepeatedNames::mark}) {
    auto r = parse_strict_json(text, repeated);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->dump(), R"({"z":1,"a":[1.5,-2,18446744073709551615],"m":{"k":"é"}})");
  }
}

// A depth of 3 gives [[[]]], with nothing in the innermost pair.
std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonDepth, DeepDocumentsAreRefusedBeforeTheyAreBuilt) {
  // Deep enough to overflow the stack of any recursive copy or print.
  const std::string deep = nested(200000);
  // Column 129 is the 129th opening bracket, so 128 levels pass and the next one is refused.
  EXPECT_EQ(parse_strict_json(deep).message(), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(parse_strict_json(deep, RepeatedNames::mark).message(), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(parse_json_bounded(deep).message(), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(check_json_depth("{\"a\":\n" + nested(200)).message(), "recursion limit exceeded at line 2 column 128");
  // The limit itself is accepted, brackets inside strings do not count.
  EXPECT_TRUE(parse_strict_json(nested(kMaxJsonDepth)).has_value());
  // The escaped quote after the 500 brackets must not end the string early.
  EXPECT_TRUE(parse_json_bounded("[\"" + std::string(500, '[') + "\\\"\"]").has_value());
  auto objects = std::string();
  for (std::size_t i = 0; i < kMaxJsonDepth; ++i) objects += "{\"k\":";
  // The innermost value is a plain number, which adds no level of its own.
  objects += "1" + std::string(kMaxJsonDepth, '}');
  EXPECT_TRUE(parse_strict_json(objects).has_value());
  // One array around the deepest accepted objects goes over the limit: arrays and objects share
  // one count.
  EXPECT_FALSE(parse_strict_json("[" + objects + "]").has_value());
  // Other failures keep their texts.
  EXPECT_NE(parse_json_bounded("[1,").message().find("syntax error while parsing value"), std::string::npos)
      << parse_json_bounded("[1,").message();
}

}  // namespace
}  // namespace halvora::shell
