/*
 * Checks how a chat answer is read from a stream and how the request body for it is built, without
 * any network. Pieces of text go through an SseReader, which cuts them into lines, hands each
 * delta to a callback and keeps the joined answer and the usage for afterwards. The body tests
 * compare the exact text that build_chat_body makes from the arguments, the model and an extra
 * JSON text. The last tests feed both with overlong or very deep input, which has to be refused or
 * ignored.
 */
#include <gtest/gtest.h>

#include "api/chat.hpp"

namespace halvora::api {
namespace {

// Makes one complete stream line, ended by a single line feed. The reader acts on the line feed,
// so no blank line is needed between deltas.
std::string delta(const std::string& text) {
  return "data: " + Json{{"choices", Json::array({Json{{"delta", Json{{"content", text}}}}})}}.dump() + "\n";
}

struct Read {
  std::vector<std::string> chunks;
  std::string answer;
  std::optional<Json> usage;
};

// Feeds the pieces in order to a fresh reader and copies out what it gathered. The result of feed
// is ignored, so later pieces are still offered after one that was refused or that ended the
// stream.
Read read_pieces(const std::vector<std::string>& pieces) {
  Read out;
  SseReader reader([&](const std::string& t) { out.chunks.push_back(t); });
  for (const auto& p : pieces) reader.feed(p);
  out.answer = reader.answer();
  out.usage = reader.usage();
  return out;
}

TEST(SseReader, PiecesToDeltas) {
  const std::string euro = "\xe2\x82\xac";  // three bytes
  const std::string split_line = delta("price " + euro);
  // The cut falls after the first of the three bytes of the euro sign, so neither piece is valid
  // UTF-8 alone. The reader has to join the bytes of a line before it parses them.
  const auto cut = split_line.find(euro) + 1;
  // Two cases mark the edges. After "[DONE]" the rest of that piece is dropped, but a piece fed
  // later is read again, giving "a" and "later". A last line without its line feed is held back
  // and yields nothing.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> want;
  } cases[] = {
      {"one piece", {delta("a") + delta("b")}, {"a", "b"}},
      {"crlf", {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\r\n\r\n"}, {"x"}},
      {"line across pieces", {delta("ab").substr(0, 10), delta("ab").substr(10)}, {"ab"}},
      {"split utf-8 arrives intact", {split_line.substr(0, cut), split_line.substr(cut)}, {"price " + euro}},
      {"done drops rest of piece", {delta("a") + "data: [DONE]\n" + delta("lost"), delta("later")}, {"a", "later"}},
      {"done in a later piece", {delta("a"), "data: [DONE]\n", delta("b")}, {"a", "b"}},
      {"last line without lf", {delta("a") + delta("b").substr(0, delta("b").size() - 1)}, {"a"}},
      {"leading blanks trimmed", {"   " + delta("a")}, {"a"}},
      {"no blank after colon", {"data:{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n"}, {}},
      {"other fields and bad json", {"event: x\nid: 1\n: comment\ndata: {oops\ndata: \n"}, {}},
      {"non-string content", {"data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n"}, {}},
      {"only first choice", {"data: {\"choices\":[{\"delta\":{}},{\"delta\":{\"content\":\"no\"}}]}\n"}, {}},
      {"empty delta", {delta("")}, {""}},
      {"plain json reply", {"{\"choices\":[{\"message\":{\"content\":\"x\"}}]}"}, {}},
  };
  for (const auto& c : cases) {
    auto r = read_pieces(c.pieces);
    EXPECT_EQ(r.chunks, c.want) << c.name;
    std::string joined;
    for (const auto& s : c.want) joined += s;
    // The answer is the chunks joined without a separator, so "a" and "later" give "alater".
    EXPECT_EQ(r.answer, joined) << c.name;
  }
}

TEST(SseReader, FirstNonNullUsageKept) {
  // The null in the first line does not count as usage, so {"t":1} is kept and {"t":2} comes too
  // late to replace it. The line that carries usage still delivers its delta.
  auto r = read_pieces({"data: {\"usage\":null}\n",
                        "data: {\"usage\":{\"t\":1},\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n",
                        "data: {\"usage\":{\"t\":2}}\n"});
  ASSERT_TRUE(r.usage);
  EXPECT_EQ(*r.usage, (Json{{"t", 1}}));
  EXPECT_EQ(r.answer, "a");
}

TEST(ChatBody, GoldenCompactSorted) {
  ChatArgs args;
  args.user_message = "Q \"é\"";
  args.system_prompt = "S";
  // The number and the null among the images are skipped, so two image parts are expected.
  args.image_base64 = Json::array({"AAA", 5, nullptr, "BBB"});
  // The history entries are copied between the system and the user message without a check of
  // their shape: the number and the bare string stay, with 1.50 written as 1.5.
  args.history = R"([{"role":"user","content":[{"type":"text","text":"h"}]}, 1.50, "s"])";
  EXPECT_EQ(
      build_chat_body(args, "m", ""),
      R"({"messages":[{"content":"S","role":"system"},{"content":[{"text":"h","type":"text"}],"role":"user"},1.5,"s",)"
      R"({"content":[{"text":"Q \"é\"","type":"text"},{"image_url":{"url":"data:image/jpeg;base64,AAA"},"type":"image_url"},)"
      R"({"image_url":{"url":"data:image/jpeg;base64,BBB"},"type":"image_url"}],"role":"user"}],"model":"m","stream":true})");
}

TEST(ChatBody, OptionalPartsAndExtraBody) {
  // An empty system prompt still makes a message, while one that is not set makes none. A lone
  // string counts as one image even when empty, but true gives no image. History that is no JSON
  // array and extra text that is no JSON object are ignored, and a valid extra object replaces
  // members such as model and stream.
  struct Case {
    const char* name;
    std::optional<std::string> system;
    Json images;
    std::optional<std::string> history;
    const char* extra;
    const char* want;
  } cases[] = {
      {"bare", std::nullopt, nullptr, std::nullopt, "",
       R"({"messages":[{"content":[{"text":"q","type":"text"}],"role":"user"}],"model":"m","stream":true})"},
      {"empty system, empty image, bad history", "", "", "{not json", "[1]",
       R"({"messages":[{"content":"","role":"system"},{"content":[{"text":"q","type":"text"},{"image_url":{"url":"data:image/jpeg;base64,"},"type":"image_url"}],"role":"user"}],"model":"m","stream":true})"},
      {"object history and true image", std::nullopt, true, R"({"a":1})", "not json",
       R"({"messages":[{"content":[{"text":"q","type":"text"}],"role":"user"}],"model":"m","stream":true})"},
      {"history with trailing text", std::nullopt, nullptr, R"([1] x)", "",
       R"({"messages":[{"content":[{"text":"q","type":"text"}],"role":"user"}],"model":"m","stream":true})"},
      {"extra replaces", std::nullopt, nullptr, std::nullopt, R"({"stream":false,"model":"other","temperature":0.5})",
       R"({"messages":[{"content":[{"text":"q","type":"text"}],"role":"user"}],"model":"other","stream":false,"temperature":0.5})"},
  };
  for (const auto& c : cases) {
    ChatArgs args;
    args.user_message = "q";
    args.system_prompt = c.system;
    args.image_base64 = c.images;
    args.history = c.history;
    EXPECT_EQ(build_chat_body(args, "m", c.extra), c.want) << c.name;
  }
}

}  // namespace
}  // namespace halvora::api

namespace halvora::api {
namespace {

TEST(SseReader, LineAndTotalBounds) {
  SseReader reader([](const std::string&) {}, 1024 * 1024, 32 * 1024 * 1024);
  const std::string piece(64 * 1024, 'x');
  // Counts accepted bytes only. The pieces of 64 KiB hold no line feed, so they pile up into one
  // line that passes 1 MiB after 16 of them.
  std::size_t fed = 0;
  while (reader.feed(piece) && fed < 200u * 1024 * 1024) fed += piece.size();
  EXPECT_LT(fed, 2u * 1024 * 1024);  // refused at the line bound, not after 200 MB
  EXPECT_EQ(reader.failure(), "error reading response body: a stream line is longer than 1 MiB");

  SseReader total([](const std::string&) {}, 1024, 4096);
  std::string lines;
  // Each line is 9 bytes, far below the line bound of 1024, so 100 lines make 900 bytes and fit.
  // The five copies fed next bring the total to 5400, past 4096, and that feed is refused.
  for (int i = 0; i < 100; ++i) lines += "data: {}\n";
  EXPECT_TRUE(total.feed(lines));
  EXPECT_FALSE(total.feed(lines + lines + lines + lines + lines));
  EXPECT_EQ(total.failure(), "error reading response body: the answer stream is larger than 4 KiB");
}

TEST(SseReader, DeepPayloadsAndHistoryAreSkipped) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  auto r = read_pieces({"data: {\"usage\":" + deep + ",\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n"});
  // The whole payload is dropped, including a delta that would be fine by itself, because the line
  // is parsed as one JSON text.
  EXPECT_TRUE(r.chunks.empty());
  EXPECT_FALSE(r.usage);
  ChatArgs args;
  args.user_message = "q";
  args.history = deep;
  // The deep text serves as history and as extra body at once, and the result equals the body
  // built with neither.
  EXPECT_EQ(build_chat_body(args, "m", deep),
            R"({"messages":[{"content":[{"text":"q","type":"text"}],"role":"user"}],"model":"m","stream":true})");
}

}  // namespace
}  // namespace halvora::api
