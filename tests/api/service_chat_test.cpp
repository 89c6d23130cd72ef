// The chat stream against the loopback fake of the hosted service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/chat.hpp"
#include "api/transcribe.hpp"
#include "service_fixture.hpp"
#include "shell/base64.hpp"

namespace halvora::api {
namespace {

using testing::Headers;
using testing::own_headers;
using testing::ServiceTest;

// Its model differs from the "cfg-model" of the served configuration, so the assertions can tell
// which of the two names ends up in which request.
const std::string stored_model =
    R"({"provider":"fakeco","name":"Fake","id":"f1","model":"picked-model","description":"","modality":"text","isAvailable":true})";

// Follows one successful chat through all its requests: the configuration is fetched from
// /api/response, the chat goes to the address named there, and a ping to /api/activity follows
// once the answer is complete.
TEST_F(ServiceTest, ChatStreamsChunksThenCompleteThenPing) {
  stored = std::optional<std::string>(stored_model);
  serve_config(config({{"body", R"({"temperature":0})"}}));
  Json pieces = sse_pieces({"Hel", "lo", " wor", "ld"});
  // The usage piece goes in after the first text piece. It must not produce a chunk event, but its
  // object has to turn up later in the ping.
  pieces.insert(pieces.begin() + 1, Json{{"data", "data: {\"usage\":{\"total_tokens\":7}}\n\n"}});
  fake->script("/v1/chat/completions",
               {{"headers", Json::array({Json::array({"Content-Type", "text/event-stream"})})}, {"pieces", pieces}});
  ChatArgs args{"question", std::string("sys"), Json("IMG"), std::nullopt};
  auto answer = chat_stream_response(ctx(), args);
  ASSERT_TRUE(answer) << answer.message();
  EXPECT_EQ(*answer, "Hello world");
  // The ping is sent from a background thread, so the test waits for it here before looking at the
  // recorded requests.
  join_background();

  std::vector<std::pair<std::string, Json>> want = {{"chat_stream_chunk", "Hel"},
                                                    {"chat_stream_chunk", "lo"},
                                                    {"chat_stream_chunk", " wor"},
                                                    {"chat_stream_chunk", "ld"},
                                                    {"chat_stream_complete", "Hello world"}};
  EXPECT_EQ(events, want);

  auto config_req = fake->requests_to("/api/response");
  ASSERT_EQ(config_req.size(), 1u);
  // The selected model travels as the last header of the configuration request.
  EXPECT_EQ(own_headers(config_req[0]).back(), (std::pair<std::string, std::string>{"model", "picked-model"}));
  auto chat = fake->requests_to("/v1/chat/completions");
  ASSERT_EQ(chat.size(), 1u);
  // The chat request carries the token from the configuration, not the access key from the
  // environment; the ping further down does the opposite.
  EXPECT_EQ(own_headers(chat[0]),
            (Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer chat-token"}}));
  // The bodies are compared as text, so member order counts. The configured body adds temperature
  // at the top level, the image text becomes a JPEG data URL after the question, and the system
  // prompt comes first.
  EXPECT_EQ(
      testing::body_of(chat[0]),
      R"({"messages":[{"content":"sys","role":"system"},{"content":[{"text":"question","type":"text"},)"
      R"({"image_url":{"url":"data:image/jpeg;base64,IMG"},"type":"image_url"}],"role":"user"}],"model":"cfg-model","stream":true,"temperature":0})");
  auto ping = fake->requests_to("/api/activity");
  ASSERT_EQ(ping.size(), 1u);
  EXPECT_EQ(own_headers(ping[0]),
            (Headers{{"Authorization", "Bearer secret-key"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(testing::body_of(ping[0]),
            R"({"ai_model":"picked-model","app_version":"0.1.9","machine_id":"mid-1","usage":{"total_tokens":7}})");
  EXPECT_TRUE(fake->requests_to("/api/error").empty());
}

// A member the client does not read may hold a string that is not Unicode text: the chat,
// the transcription and the model list go on as without it.
TEST_F(ServiceTest, UnreadMembersMayHoldAnyString) {
  const std::string unread = ",\"x\":\"\xff\",\"y\":\"\\ud800\"}";
  std::string config_text = config().dump();
  // Replaces the closing brace of the dumped object with the extra members and a new brace. They
  // are spliced in as text because a raw 0xFF byte is not valid in a JSON string. The response
  // goes out as base64 for the same reason: the script itself is JSON.
  config_text.replace(config_text.size() - 1, 1, unread);
  fake->script("/api/response", {{"status", 200}, {"body_b64", shell::base64_encode(config_text)}});
  fake->script("/v1/chat/completions", {{"pieces", sse_pieces({"fine"})}});
  auto answer = chat_stream_response(ctx(), ChatArgs{"q"});
  ASSERT_TRUE(answer) << answer.message();
  EXPECT_EQ(*answer, "fine");
  // No base64 is needed here: in a raw literal the surrogate is six plain ASCII characters.
  fake->script("/stt/primary", {{"status", 200}, {"body", R"({"text":"heard","y":"\ud800"})"}});
  auto heard = transcribe_audio(ctx(), "UklG");
  ASSERT_TRUE(heard) << heard.message();
  EXPECT_EQ((*heard)["transcription"], "heard");
  fake->script("/api/models", {{"status", 200}, {"body_b64", shell::base64_encode("{\"models\":[]" + unread)}});
  auto models = fetch_models(ctx());
  ASSERT_TRUE(models) << models.message();
  EXPECT_EQ(json_text(*models), "[]");
  join_background();
}

// Empty deltas still count as chunks and the complete event still follows, but an answer with no
// text is not reported as activity.
TEST_F(ServiceTest, EmptyAnswerSendsNoPing) {
  serve_config(config());
  fake->script("/v1/chat/completions", {{"pieces", sse_pieces({"", ""})}});
  auto answer = chat_stream_response(ctx(), ChatArgs{"q"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "");
  join_background();
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"chat_stream_chunk", "chat_stream_chunk", "chat_stream_complete"}));
  EXPECT_TRUE(fake->requests_to("/api/activity").empty());
}

// Each failure has two sides: the caller gets the friendly message chosen by the configured rules,
// while /api/error gets the technical text. Chunks already emitted are not taken back, and neither
// a complete event nor a ping follows.
TEST_F(ServiceTest, ChatFailureMatrix) {
  struct Case {
    const char* name;
    Json config;
    Json chat_script;
    std::string want;
    std::vector<std::string> want_events;
    std::string report_starts;
  };
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/chat";
  // The rule with empty text is the fallback. The 429 case matches the first rule through its
  // status text, while the cut stream, whose error contains no 429, ends up with "Generic".
  const Json rules = Json::array(
      {Json{{"includes", "429"}, {"error", "Busy, try later"}}, Json{{"includes", ""}, {"error", "Generic"}}});
  std::vector<Case> cases = {
      {"refused port",
       config({{"url", refused}}),
       nullptr,
       std::string(default_friendly_error),
       {},
       "error sending request for url (" + refused + ")"},
      {"429 with a rule",
       config({{"errors", rules}}),
       Json{{"status", 429}, {"body", R"({"error":"quota"})"}},
       "Busy, try later",
       {},
       R"(429 Too Many Requests: {"error":"quota"})"},
      {"cut mid-way",
       config({{"errors", rules}}),
       Json{{"pieces", sse_pieces({"par", "tial"}, false)}, {"fault", "close_mid_stream"}},
       "Generic",
       {"chat_stream_chunk", "chat_stream_chunk"},
       "error reading response body"},
      {"idle stream",
       config(),
       Json{{"pieces", sse_pieces({"slow"}, false)}, {"fault", "hang"}},
       std::string(default_friendly_error),
       {"chat_stream_chunk"},
       "error reading response body: no data received"},
  };
  stored = std::optional<std::string>(stored_model);
  for (const auto& c : cases) {
    // Requests and events pile up across cases unless both are cleared; the check for exactly one
    // report depends on it. The configuration has to be served again after the reset.
    fake->reset();
    events.clear();
    serve_config(c.config);
    // A null script means the chat never reaches the fake, because the configuration points at a
    // closed port.
    if (!c.chat_script.is_null()) fake->script("/v1/chat/completions", c.chat_script);
    auto r = chat_stream_response(ctx(), ChatArgs{"q"});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.message(), c.want) << c.name;
    // The error report is also sent in the background, so it is only certain to be recorded after
    // this call.
    join_background();
    EXPECT_EQ(event_names(), c.want_events) << c.name;
    auto reports = fake->requests_to("/api/error");
    ASSERT_EQ(reports.size(), 1u) << c.name;
    const Json body = Json::parse(testing::body_of(reports[0]));
    // Only the beginning is compared, which leaves room for further detail after the fixed part.
    EXPECT_THAT(body["error_message"].get<std::string>(), ::testing::StartsWith(c.report_starts)) << c.name;
    EXPECT_EQ(body["endpoint"], "/api/chat");
    EXPECT_EQ(body["model"], "picked-model");
    EXPECT_EQ(body["provider"], "fakeco");
    EXPECT_TRUE(fake->requests_to("/api/activity").empty()) << c.name;
  }
}

// Rules match case-sensitively, so "localhost:" can only match if the error text holds the
// normalised address and not the "LocalHost" that was configured. This shows that rules see the
// address even though users do not.
TEST_F(ServiceTest, ChatEndpointNamedByRuleThroughItsAddress) {
  const std::string refused = "HTTP://LocalHost:" + std::to_string(testing::closed_port());
  serve_config(config(
      {{"url", refused}, {"errors", Json::array({Json{{"includes", "localhost:"}, {"error", "Chat host down"}}})}}));
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), "Chat host down");
  // An empty address fails while the request is being built, so the rule matches the words
  // "builder error" instead of a connection error.
  serve_config(
      config({{"url", ""}, {"errors", Json::array({Json{{"includes", "builder"}, {"error", "Bad address"}}})}}));
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), "Bad address");
}

}  // namespace
}  // namespace halvora::api
