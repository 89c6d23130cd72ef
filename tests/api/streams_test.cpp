// Hosted chat streams through the real command table: each window gets only its own
// stream's events, and a window's cancel ends its own stream and its connection.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/program_options.hpp"
#include "fake_service.hpp"

namespace halvora::api {
namespace {

using halvora::test_support::program_options;
using halvora::test_support::TestHost;

// Holds the outcome of one page call. The answer is written before done is set, and a reader
// checks done first, so a test that sees done true reads a complete answer.
struct Pending {
  std::atomic<bool> done{false};
  shell::Answer answer;
};

// Gives each test its own fake service and a host with two windows listening to the stream events.
// start() sends a page call without waiting for its answer; the test then drains the platform's
// loop until the Pending it got back is done, and delivered() reads what reached a window.
class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("APP_ENDPOINT", fake.base().c_str(), 1);
    setenv("API_ACCESS_KEY", "k", 1);
    shell::WindowOptions dashboard;
    dashboard.label = "dashboard";
    dashboard.visible = false;
    ASSERT_TRUE(app.app.create_window(dashboard));
    for (const char* window : {"main", "dashboard"})
      for (const char* event : {"chat_stream_chunk", "chat_stream_complete"})
        ASSERT_TRUE(app.call(window, "plugin:event|listen", Json{{"event", event}, {"handler", 1}}).ok);
  }
  std::shared_ptr<Pending> start(const std::string& window, const std::string& command, Json args) {
    auto pending = std::make_shared<Pending>();
    // The responder holds its own reference to the Pending, so an answer that comes after the test
    // has dropped its pointer still has somewhere to go.
    app.platform->page_call(window, Json{{"cmd", command}, {"args", std::move(args)}},
                            shell::Responder([pending](shell::Answer a) {
                              pending->answer = std::move(a);
                              pending->done = true;
                            }));
    return pending;
  }
  std::vector<Json> delivered(const std::string& window, const std::string& event) {
    std::vector<Json> out;
    for (const auto& d : app.platform->delivered)
      if (d.window == window && d.name == event) out.push_back(d.payload);
    return out;
  }
  // Three pieces with a 40 ms delay, then the caller's last piece, which decides whether the reply
  // finishes with [DONE] or stays unfinished. The fake puts the request's own message in place of
  // the marker, so the message "dash" comes back as dash-1, dash-2 and dash-3 and shows whose
  // stream a chunk belongs to.
  static Json tagged_stream(Json last) {
    Json pieces = Json::array();
    for (const char* part : {"1", "2", "3"})
      pieces.push_back({{"data", std::string("data: {\"choices\":[{\"delta\":{\"content\":\"{{USER_MESSAGE}}-") + part +
                                     "\"}}]}\n\n"},
                        {"delay_ms", 40}});
    pieces.push_back(std::move(last));
    return pieces;
  }

  // Declared before the host so that it is built first and destroyed last: the service is still
  // there while the host shuts down.
  testing::FakeService fake;
  TestHost app{program_options()};
};

TEST_F(StreamsTest, EachWindowReceivesOnlyItsOwnStream) {
  fake.script("/v1/chat/completions", {{"pieces", tagged_stream({{"data", "data: [DONE]\n\n"}})}});
  auto overlay = start("main", "chat_stream_response", Json{{"userMessage", "overlay"}});
  auto dashboard = start("dashboard", "chat_stream_response", Json{{"userMessage", "dash"}});
  ASSERT_TRUE(app.platform->drain_until([&] { return overlay->done && dashboard->done; }, std::chrono::seconds(20)));
  // One more drain after both answers lets an event still queued reach the record before the exact
  // comparisons below; a stray chunk could otherwise go unseen.
  app.platform->drain();
  ASSERT_TRUE(overlay->answer.ok) << overlay->answer.error;
  EXPECT_EQ(overlay->answer.value, "overlay-1overlay-2overlay-3");
  EXPECT_EQ(dashboard->answer.value, "dash-1dash-2dash-3");
  EXPECT_EQ(delivered("main", "chat_stream_chunk"), (std::vector<Json>{"overlay-1", "overlay-2", "overlay-3"}));
  EXPECT_EQ(delivered("dashboard", "chat_stream_chunk"), (std::vector<Json>{"dash-1", "dash-2", "dash-3"}));
  EXPECT_EQ(delivered("main", "chat_stream_complete"), (std::vector<Json>{"overlay-1overlay-2overlay-3"}));
  EXPECT_EQ(delivered("dashboard", "chat_stream_complete"), (std::vector<Json>{"dash-1dash-2dash-3"}));
}

TEST_F(StreamsTest, CancelEndsTheCallingWindowsStreamAndItsConnection) {
  // No [DONE] comes and the reply is held open after its pieces, so the stream does not finish by
  // itself and the cancel is what ends it.
  fake.script("/v1/chat/completions", {{"pieces", tagged_stream({{"data", ""}})}, {"fault", "hang"}});
  auto stream = start("dashboard", "chat_stream_response", Json{{"userMessage", "dash"}});
  // All three chunks are awaited first; the count of 3 checked again at the end then shows that no
  // chunk followed the cancel.
  ASSERT_TRUE(app.platform->drain_until([&] { return delivered("dashboard", "chat_stream_chunk").size() == 3; },
                                        std::chrono::seconds(20)));
  // Another window's cancel leaves this stream alone.
  auto other = app.call("main", "cancel_chat_stream");
  ASSERT_TRUE(other.ok) << other.error;
  EXPECT_TRUE(fake.closed().empty());
  EXPECT_FALSE(stream->done);

  auto cancel = app.call("dashboard", "cancel_chat_stream");
  ASSERT_TRUE(cancel.ok) << cancel.error;
  EXPECT_TRUE(cancel.value.is_null());
  ASSERT_TRUE(app.platform->drain_until([&] { return stream->done.load(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(stream->answer.ok);
  EXPECT_EQ(stream->answer.error, "Chat stream cancelled");
  // The predicate is false throughout, so a pass drains for its full 20 ms; 200 passes give the
  // fake about 4 s to notice the closed connection.
  for (int i = 0; i < 200 && fake.closed().empty(); ++i)
    app.platform->drain_until([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(fake.closed(), Json::array({"/v1/chat/completions"}));
  app.platform->drain();
  EXPECT_EQ(delivered("dashboard", "chat_stream_chunk").size(), 3u);
  EXPECT_TRUE(delivered("dashboard", "chat_stream_complete").empty());
  EXPECT_TRUE(fake.requests_to("/api/error").empty());
  // With nothing running, a cancel is answered all the same.
  EXPECT_TRUE(app.call("dashboard", "cancel_chat_stream").ok);
}

// A page that goes reads no more of its answers: its stream's and its transcription's
// connections close and nothing more is sent to its window, whose next page may listen;
// another window's stream runs on.
TEST_F(StreamsTest, APageThatGoesTakesItsCallsWithIt) {
  // The addresses stay blank here because the fake's base is known only at run time; they are
  // filled in below, and the config is served from /api/response.
  Json config = Json::parse(R"({"url":"","user_token":"t","model":"m","body":"","errors":[],)"
                            R"("user_audio":{"url":"","model":"s","user_token":"t"}})");
  config["url"] = fake.base() + "/v1/chat/completions";
  config["user_audio"]["url"] = fake.base() + "/stt/primary";
  fake.script("/api/response", {{"body", config.dump()}});
  fake.script("/stt/primary", {{"fault", "stall"}});
  fake.script("/v1/chat/completions", {{"pieces", tagged_stream({{"data", ""}})}, {"fault", "hang"}});
  auto transcription = start("dashboard", "transcribe_audio", Json{{"audioBase64", "UklG"}});
  auto gone = start("dashboard", "chat_stream_response", Json{{"userMessage", "dash"}});
  auto staying = start("main", "chat_stream_response", Json{{"userMessage", "bar"}});
  // All three requests must be under way before the page goes. If the transcription had not yet
  // reached the service, there would be no connection of its own to see closed.
  ASSERT_TRUE(app.platform->drain_until(
      [&] {
        return delivered("dashboard", "chat_stream_chunk").size() == 3 &&
               delivered("main", "chat_stream_chunk").size() == 3 && !fake.requests_to("/stt/primary").empty();
      },
      std::chrono::seconds(20)));

  app.window("dashboard")->terminate_page();
  // The two connections may close in either order, so a sorted copy is compared.
  auto closed_sorted = [&] {
    Json closed = fake.closed();
    std::sort(closed.begin(), closed.end());
    return closed;
  };
  for (int i = 0; i < 200 && fake.closed().size() < 2; ++i)
    app.platform->drain_until([] { return false; }, std::chrono::milliseconds(20));
  // Two chat streams share the path /v1/chat/completions but it appears once: main's connection is
  // still open.
  EXPECT_EQ(closed_sorted(), Json::array({"/stt/primary", "/v1/chat/completions"}));
  ASSERT_TRUE(app.platform->drain_until([&] { return gone->done && transcription->done; }, std::chrono::seconds(20)));
  EXPECT_EQ(gone->answer.error, "Chat stream cancelled");
  EXPECT_EQ(transcription->answer.error, "Transcription cancelled");
  EXPECT_TRUE(fake.requests_to("/api/error").empty());
  app.platform->drain();
  EXPECT_EQ(delivered("dashboard", "chat_stream_chunk").size(), 3u);
  EXPECT_TRUE(delivered("dashboard", "chat_stream_complete").empty());
  EXPECT_FALSE(staying->done);

  app.window("main")->terminate_page();
  ASSERT_TRUE(app.platform->drain_until([&] { return staying->done.load(); }, std::chrono::seconds(20)));
  // The fake notes a close when it next looks (every 0.1 s), which may be after the answer.
  for (int i = 0; i < 200 && fake.closed().size() < 3; ++i)
    app.platform->drain_until([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(fake.closed().size(), 3u);
}

TEST_F(StreamsTest, HangingTranscriptionsDoNotHoldUpChat) {
  std::vector<std::shared_ptr<Pending>> transcriptions;
  {
    // A service of its own, in an inner scope: its end breaks the hanging transcriptions while the
    // fixture's fake, which serves the chat, stays up.
    testing::FakeService stt;
    stt.script("/stt/primary", {{"fault", "hang_before_head"}});
    Json config = Json::parse(R"({"url":"","user_token":"t","model":"m","body":"","errors":[],)"
                              R"("user_audio":{"url":"","model":"s","user_token":"t"}})");
    config["url"] = fake.base() + "/v1/chat/completions";
    config["user_audio"]["url"] = stt.base() + "/stt/primary";
    fake.script("/api/response", {{"body", config.dump()}});
    for (int i = 0; i < 12; ++i)
      transcriptions.push_back(start("main", "transcribe_audio", Json{{"audioBase64", "UklG"}}));
    // Four arrivals out of twelve are enough to go on with; the rest need not have reached the
    // service yet.
    ASSERT_TRUE(app.platform->drain_until([&] { return stt.requests_to("/stt/primary").size() >= 4; },
                                          std::chrono::seconds(20)));
    auto chat = start("dashboard", "chat_stream_response", Json{{"userMessage", "q"}});
    ASSERT_TRUE(app.platform->drain_until([&] { return chat->done.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(chat->answer.value, "Hello world");
    for (const auto& t : transcriptions) EXPECT_FALSE(t->done);
  }  // the speech endpoint goes away: the hanging calls fail
  ASSERT_TRUE(app.platform->drain_until(
      [&] {
        return std::all_of(transcriptions.begin(), transcriptions.end(), [](const auto& t) { return t->done.load(); });
      },
      std::chrono::seconds(60)));
}

}  // namespace
}  // namespace halvora::api

namespace {
// The hanging requests of the last test still run on the client's threads at the end.
// The program ends with _exit for the same reason (run_app); do the same here rather
// than run static destructors (the loggers) under threads that still log.
class EndLikeTheProgram : public ::testing::Environment {
 public:
  void TearDown() override {
    // _exit does not flush stdio, so buffered test output would be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // The exit status must be worked out here, since main never gets to return one: 0 when the
    // tests passed, 1 otherwise.
    _exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
  }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so it is not deleted here.
const auto* const end_like_the_program = ::testing::AddGlobalTestEnvironment(new EndLikeTheProgram);
}  // namespace
