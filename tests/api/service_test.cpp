// The client against the loopback fake of the hosted service.
#include <map>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "api/chat.hpp"
#include "api/reports.hpp"
#include "api/service.hpp"
#include "api/transcribe.hpp"
#include "fake_service.hpp"

namespace halvora::api {
namespace {

using testing::FakeService;
using testing::own_headers;
using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string stored_model =
    R"({"provider":"fakeco","name":"Fake","id":"f1","model":"picked-model","description":"","modality":"text","isAvailable":true})";

class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake = new FakeService(); }
  static void TearDownTestSuite() {
    delete fake;
    fake = nullptr;
  }
  void SetUp() override {
    fake->reset();
    env = {{"APP_ENDPOINT", fake->base()}, {"API_ACCESS_KEY", "secret-key"}};
  }
  void TearDown() override { join_background(); }

  ApiContext ctx() {
    ApiContext c;
    c.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    c.machine_id = [this] { return machine; };
    c.app_version = "0.1.9";
    c.selected_model_text = [this] { return stored; };
    c.emit = [this](std::string name, Json payload) {
      std::lock_guard lock(mutex);
      events.emplace_back(std::move(name), std::move(payload));
    };
    c.spawn_background = [this](std::function<void()> fn) {
      std::lock_guard lock(mutex);
      background.emplace_back(std::move(fn));
    };
    c.limits.stream_idle = std::chrono::milliseconds(1500);
    return c;
  }
  void join_background() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex);
      threads.swap(background);
    }
    for (auto& t : threads) t.join();
  }
  Json config(Json overrides = Json::object()) {
    Json c = {{"url", fake->base() + "/v1/chat/completions"},
              {"user_token", "chat-token"},
              {"model", "cfg-model"},
              {"body", ""},
              {"user_audio",
               {{"url", fake->base() + "/stt/primary"},
                {"fallback_url", fake->base() + "/stt/fallback"},
                {"model", "stt-model"},
                {"user_token", "stt-token"},
                {"fallback_user_token", "stt-fallback-token"},
                {"headers",
                 Json::array({Json{{"key", "  language "}, {"value", " en "}}, Json{{"key", " "}, {"value", "x"}}})}}},
              {"errors", Json::array()}};
    for (auto& [k, v] : overrides.items()) c[k] = v;
    return c;
  }
  void serve_config(const Json& c) { fake->script("/api/response", {{"status", 200}, {"body", c.dump()}}); }
  static Json sse_pieces(const std::vector<std::string>& texts, bool done = true) {
    Json pieces = Json::array();
    for (const auto& t : texts)
      pieces.push_back(
          {{"data",
            "data: " + Json{{"choices", Json::array({Json{{"delta", Json{{"content", t}}}}})}}.dump() + "\n\n"}});
    if (done) pieces.push_back({{"data", "data: [DONE]\n\n"}});
    return pieces;
  }
  std::vector<std::string> event_names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.first);
    return out;
  }

  static FakeService* fake;
  std::map<std::string, std::string> env;
  std::optional<std::string> machine = std::string("mid-1");
  Result<std::optional<std::string>> stored = std::optional<std::string>{};
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> events;
  std::vector<std::thread> background;
};
FakeService* ServiceTest::fake = nullptr;

TEST_F(ServiceTest, ModelsRequestAndAnswer) {
  env["APP_ENDPOINT"] = fake->base() + "/";
  auto r = fetch_models(ctx());
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(
      json_text(*r),
      R"([{"provider":"fakeco","name":"Fake","id":"fake-1","model":"fake-model-1","description":"A fake model","modality":"text+image","isAvailable":true}])");
  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "POST");
  EXPECT_EQ(reqs[0]["target"], "//api/models");
  EXPECT_EQ(own_headers(reqs[0]), (Headers{{"Content-Type", "application/json"},
                                           {"Authorization", "Bearer secret-key"},
                                           {"machine_id", "mid-1"},
                                           {"app_version", "0.1.9"}}));
  EXPECT_EQ(testing::body_of(reqs[0]), "");
}

TEST_F(ServiceTest, MachineIdentifierUnavailable) {
  machine.reset();
  ASSERT_TRUE(fetch_models(ctx()));
  EXPECT_EQ(own_headers(fake->requests()[0])[2], (std::pair<std::string, std::string>{"machine_id", ""}));
  fake->reset();
  EXPECT_EQ(create_system_prompt(ctx(), "x").message(), "Machine identifier unavailable");
  EXPECT_EQ(get_activity(ctx()).message(), "Machine identifier unavailable");
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), "Machine identifier unavailable");
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(ServiceTest, PromptsSystemPromptAndActivity) {
  fake->script("/api/prompts", {{"body", R"({"prompts":[],"total":-1})"}});
  auto prompts = fetch_prompts(ctx());
  ASSERT_TRUE(prompts) << prompts.message();
  EXPECT_EQ(json_text(*prompts), R"({"prompts":[],"total":-1,"last_updated":null})");

  auto system = create_system_prompt(ctx(), "say \"hi\"\nnow 日本");
  ASSERT_TRUE(system) << system.message();
  EXPECT_EQ(json_text(*system), R"({"prompt_name":"Generated","system_prompt":"You help."})");

  env["APP_ENDPOINT"] = fake->base() + "///";
  fake->script("/api/activity", {{"body", R"({"total_tokens_used":5,"data":[],"success":true,"n":1.50})"}});
  auto activity = get_activity(ctx());
  ASSERT_TRUE(activity) << activity.message();
  EXPECT_EQ(json_text(*activity), R"({"data":[],"n":1.5,"success":true,"total_tokens_used":5})");

  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(own_headers(reqs[0]),
            (Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer secret-key"}}));
  EXPECT_EQ(reqs[1]["target"], "/api/prompt");
  EXPECT_EQ(testing::body_of(reqs[1]), "{\"user_prompt\":\"say \\\"hi\\\"\\nnow 日本\"}");
  EXPECT_EQ(own_headers(reqs[1]).size(), 4u);
  EXPECT_EQ(reqs[2]["method"], "GET");
  EXPECT_EQ(reqs[2]["target"], "/api/activity");
  EXPECT_EQ(own_headers(reqs[2]),
            (Headers{{"Authorization", "Bearer secret-key"}, {"machine_id", "mid-1"}, {"app_version", "0.1.9"}}));
}

TEST_F(ServiceTest, ListFailures) {
  fake->script("/api/models", {{"status", 401}, {"body", R"({"error":"E","message":"M"})"}});
  EXPECT_EQ(fetch_models(ctx()).message(), "Server error (401 Unauthorized): E");
  fake->script("/api/activity", {{"status", 401}, {"body", R"({"error":"E","message":"M"})"}});
  EXPECT_EQ(get_activity(ctx()).message(), "Server error (401 Unauthorized): M");
  fake->script("/api/models", {{"status", 200}, {"body", "<html>hi</html>"}});
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to parse models response: error decoding response body");
  fake->script("/api/models", {{"body", R"({"next":1})"}});
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to parse models response: error decoding response body");
  fake->script("/api/models", {{"fault", "redirect_loop"}});
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to make models request: error following redirect");
  fake->script("/api/prompts",
               {{"status", 200}, {"pieces", Json::array({Json{{"data", "{\"prom"}}})}, {"fault", "close_mid_stream"}});
  EXPECT_THAT(fetch_prompts(ctx()).message(),
              ::testing::StartsWith("Failed to parse prompts response: error reading response body"));

  env["APP_ENDPOINT"] = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to make models request: error sending request");
  EXPECT_EQ(fetch_prompts(ctx()).message(), "Failed to make prompts request: error sending request");
  EXPECT_EQ(get_activity(ctx()).message(), "Failed to request activity: error sending request");
  EXPECT_EQ(create_system_prompt(ctx(), "x").message(), "Failed to make system prompt request: error sending request");
  env["APP_ENDPOINT"] = "";
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to make models request: builder error");
  env["APP_ENDPOINT"] = "file:///etc";
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to make models request: builder error");
}

TEST_F(ServiceTest, MissingEnvironmentTexts) {
  env.erase("API_ACCESS_KEY");
  EXPECT_EQ(fetch_models(ctx()).message(), key_missing_text);
  EXPECT_EQ(transcribe_audio(ctx(), "").message(), key_missing_text);
  env.erase("APP_ENDPOINT");
  EXPECT_EQ(fetch_prompts(ctx()).message(), endpoint_missing_text);
  EXPECT_EQ(create_system_prompt(ctx(), "x").message(), endpoint_missing_text);
  EXPECT_EQ(get_activity(ctx()).message(), endpoint_missing_text);
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), endpoint_missing_text);
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(ServiceTest, ConfigRequestHeaders) {
  env["APP_ENDPOINT"] = fake->base() + "/";
  ASSERT_TRUE(fetch_api_config(ctx(), std::nullopt, std::nullopt));
  ASSERT_TRUE(fetch_api_config(ctx(), std::string("prov"), std::string("mod")));
  auto reqs = fake->requests();
  EXPECT_EQ(reqs[0]["target"], "//api/response");
  EXPECT_EQ(reqs[0]["method"], "GET");
  EXPECT_EQ(
      own_headers(reqs[0]),
      (Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer secret-key"}, {"machine_id", "mid-1"}}));
  EXPECT_EQ(own_headers(reqs[1]), (Headers{{"Content-Type", "application/json"},
                                           {"Authorization", "Bearer secret-key"},
                                           {"machine_id", "mid-1"},
                                           {"provider", "prov"},
                                           {"model", "mod"}}));
  // A selected model whose texts are blank still names them (empty on the wire).
  ASSERT_TRUE(fetch_api_config(ctx(), std::string(" "), std::string("\t")));
  EXPECT_EQ(own_headers(fake->requests()[2]), (Headers{{"Content-Type", "application/json"},
                                                       {"Authorization", "Bearer secret-key"},
                                                       {"machine_id", "mid-1"},
                                                       {"provider", ""},
                                                       {"model", ""}}));
  EXPECT_EQ(fetch_api_config(ctx(), std::string("a\r\nb"), std::string("m")).message(),
            "Failed to fetch API config: builder error");
  fake->script("/api/response", {{"status", 503}, {"body", R"({"error":"down"})"}});
  EXPECT_EQ(fetch_api_config(ctx(), {}, {}).message(), "Server error (503 Service Unavailable): down");
  serve_config(config({{"body", Json::object()}}));
  EXPECT_EQ(fetch_api_config(ctx(), {}, {}).message(),
            "Failed to parse API config response: error decoding response body");
}

TEST_F(ServiceTest, ChatStreamsChunksThenCompleteThenPing) {
  stored = std::optional<std::string>(stored_model);
  serve_config(config({{"body", R"({"temperature":0})"}}));
  Json pieces = sse_pieces({"Hel", "lo", " wor", "ld"});
  pieces.insert(pieces.begin() + 1, Json{{"data", "data: {\"usage\":{\"total_tokens\":7}}\n\n"}});
  fake->script("/v1/chat/completions",
               {{"headers", Json::array({Json::array({"Content-Type", "text/event-stream"})})}, {"pieces", pieces}});
  ChatArgs args{"question", std::string("sys"), Json("IMG"), std::nullopt};
  auto answer = chat_stream_response(ctx(), args);
  ASSERT_TRUE(answer) << answer.message();
  EXPECT_EQ(*answer, "Hello world");
  join_background();

  std::vector<std::pair<std::string, Json>> want = {{"chat_stream_chunk", "Hel"},
                                                    {"chat_stream_chunk", "lo"},
                                                    {"chat_stream_chunk", " wor"},
                                                    {"chat_stream_chunk", "ld"},
                                                    {"chat_stream_complete", "Hello world"}};
  EXPECT_EQ(events, want);

  auto config_req = fake->requests_to("/api/response");
  ASSERT_EQ(config_req.size(), 1u);
  EXPECT_EQ(own_headers(config_req[0]).back(), (std::pair<std::string, std::string>{"model", "picked-model"}));
  auto chat = fake->requests_to("/v1/chat/completions");
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(own_headers(chat[0]),
            (Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer chat-token"}}));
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
    fake->reset();
    events.clear();
    serve_config(c.config);
    if (!c.chat_script.is_null()) fake->script("/v1/chat/completions", c.chat_script);
    auto r = chat_stream_response(ctx(), ChatArgs{"q"});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.message(), c.want) << c.name;
    join_background();
    EXPECT_EQ(event_names(), c.want_events) << c.name;
    auto reports = fake->requests_to("/api/error");
    ASSERT_EQ(reports.size(), 1u) << c.name;
    const Json body = Json::parse(testing::body_of(reports[0]));
    EXPECT_THAT(body["error_message"].get<std::string>(), ::testing::StartsWith(c.report_starts)) << c.name;
    EXPECT_EQ(body["endpoint"], "/api/chat");
    EXPECT_EQ(body["model"], "picked-model");
    EXPECT_EQ(body["provider"], "fakeco");
    EXPECT_TRUE(fake->requests_to("/api/activity").empty()) << c.name;
  }
}

TEST_F(ServiceTest, ChatEndpointNamedByRuleThroughItsAddress) {
  const std::string refused = "HTTP://LocalHost:" + std::to_string(testing::closed_port());
  serve_config(config(
      {{"url", refused}, {"errors", Json::array({Json{{"includes", "localhost:"}, {"error", "Chat host down"}}})}}));
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), "Chat host down");
  serve_config(
      config({{"url", ""}, {"errors", Json::array({Json{{"includes", "builder"}, {"error", "Bad address"}}})}}));
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), "Bad address");
}

TEST_F(ServiceTest, TranscriptionPrimaryThenFallback) {
  serve_config(config());
  const std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
  const std::string b64 = "UklGRiQAAABXQVZFZm10IA==";
  auto ok = transcribe_audio(ctx(), "data:audio/wav;base64," + b64);
  ASSERT_TRUE(ok) << ok.message();
  EXPECT_EQ(json_text(*ok), R"({"success":true,"transcription":"from primary","error":null})");
  auto stt = fake->requests_to("/stt/primary");
  ASSERT_EQ(stt.size(), 1u);
  EXPECT_EQ(own_headers(stt[0]).front(), (std::pair<std::string, std::string>{"Authorization", "Bearer stt-token"}));
  const Json& parts = stt[0]["parts"];
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]["name"], "file");
  EXPECT_EQ(parts[0]["filename"], "audio.wav");
  EXPECT_EQ(parts[0]["content_type"], "audio/wav");
  EXPECT_EQ(testing::base64_decode(parts[0]["data_b64"]), wav);
  EXPECT_EQ(parts[1]["name"], "model");
  EXPECT_EQ(testing::base64_decode(parts[1]["data_b64"]), "stt-model");
  EXPECT_EQ(parts[2]["name"], "language");
  EXPECT_EQ(testing::base64_decode(parts[2]["data_b64"]), " en ");

  fake->reset();
  serve_config(config());
  fake->script("/stt/primary", {{"status", 500}, {"body", "boom"}});
  auto fallback = transcribe_audio(ctx(), b64);
  ASSERT_TRUE(fallback) << fallback.message();
  EXPECT_EQ((*fallback)["transcription"], "from fallback");
  auto fb = fake->requests_to("/stt/fallback");
  ASSERT_EQ(fb.size(), 1u);
  EXPECT_EQ(own_headers(fb[0]).front().second, "Bearer stt-fallback-token");
  EXPECT_EQ(testing::base64_decode(fb[0]["parts"][1]["data_b64"]), "stt-model");
  join_background();
  EXPECT_TRUE(fake->requests_to("/api/error").empty());
}

TEST_F(ServiceTest, TranscriptionFailures) {
  Json no_fallback = config();
  no_fallback["user_audio"]["fallback_user_token"] = nullptr;
  struct Case {
    const char* name;
    Json config;
    bool primary_fails, fallback_fails;
    std::string want;
    std::string report;  // empty: no report
  } cases[] = {
      {"fallback not configured", no_fallback, true, false, std::string(transcription_failed_text),
       "Primary: Transcription request returned 401 Unauthorized with body: nope | Fallback: fallback not configured"},
      {"both failing", config(), true, true, std::string(transcription_failed_text),
       "Primary: Transcription request returned 401 Unauthorized with body: nope | Fallback: Transcription response "
       "was empty"},
      {"not configured", config({{"user_audio", nullptr}}), false, false,
       std::string(transcription_not_configured_text), ""},
  };
  for (const auto& c : cases) {
    fake->reset();
    serve_config(c.config);
    if (c.primary_fails) fake->script("/stt/primary", {{"status", 401}, {"body", "nope"}});
    if (c.fallback_fails) fake->script("/stt/fallback", {{"status", 200}, {"body", "  \n"}});
    auto r = transcribe_audio(ctx(), "not base64 at all!");
    if (std::string(c.name) != "not configured") r = transcribe_audio(ctx(), "UklG");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.message(), c.want) << c.name;
    join_background();
    auto reports = fake->requests_to("/api/error");
    if (c.report.empty()) {
      EXPECT_TRUE(reports.empty()) << c.name;
      continue;
    }
    // The first call failed on the audio before any endpoint; only the second reports.
    ASSERT_EQ(reports.size(), 1u) << c.name;
    const Json body = Json::parse(testing::body_of(reports[0]));
    EXPECT_EQ(body["error_message"], c.report) << c.name;
    EXPECT_EQ(body["endpoint"], "/api/transcribe");
    EXPECT_EQ(body["model"], "");
    EXPECT_EQ(body["provider"], "");
    EXPECT_EQ(fake->requests_to("/stt/fallback").size(), c.fallback_fails ? 1u : 0u) << c.name;
  }
}

TEST_F(ServiceTest, ReportsLogOnlyWhenUnreachable) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto& logger = api_log();
  logger.sinks().push_back(sink);
  logger.set_level(spdlog::level::debug);
  fake->script("/api/error", {{"status", 500}, {"body", "oops"}});
  const std::string html = "<html>" + std::string(5000, 'x') + "</html>";
  report_api_error(ctx(), ErrorReport{html, "/api/chat", std::nullopt, std::nullopt});
  auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("Reporting API error: "));
  auto sent = fake->requests_to("/api/error");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(testing::body_of(sent[0]), (Json{{"app_version", "0.1.9"},
                                             {"endpoint", "/api/chat"},
                                             {"error_message", html},
                                             {"machine_id", "mid-1"},
                                             {"model", ""},
                                             {"provider", ""}}
                                            .dump()));

  env["APP_ENDPOINT"] = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "//";
  report_api_error(ctx(), ErrorReport{"e", "/api/chat", std::nullopt, std::nullopt});
  lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[2], ::testing::HasSubstr("Failed to report API error: error sending request"));
  EXPECT_THAT(lines[2], ::testing::Not(::testing::HasSubstr("secret-key")));

  machine = std::string("");
  send_activity_usage(ctx(), UsagePing{"m", "0.1.9", std::nullopt});
  report_api_error(ctx(), ErrorReport{"e", "/api/chat", std::nullopt, std::nullopt});
  EXPECT_EQ(sink->last_formatted().size(), 3u);
  logger.sinks().pop_back();
}

TEST_F(ServiceTest, PingWithoutUsageAndTrimmedAddress) {
  env["APP_ENDPOINT"] = fake->base() + "//";
  send_activity_usage(ctx(), UsagePing{"cfg-model", "0.1.9", std::nullopt});
  auto ping = fake->requests_to("/api/activity");
  ASSERT_EQ(ping.size(), 1u);
  EXPECT_EQ(ping[0]["target"], "/api/activity");
  EXPECT_EQ(testing::body_of(ping[0]), R"({"ai_model":"cfg-model","app_version":"0.1.9","machine_id":"mid-1"})");
}

}  // namespace
}  // namespace halvora::api

namespace halvora::api {
namespace {

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(ServiceTest, HeadCountsAsTheAnswerWhenTheBodyBreaksAtOnce) {
  const Json broken = {{"status", 500}, {"pieces", Json::array()}, {"fault", "close_mid_stream"}};
  fake->script("/api/models", broken);
  EXPECT_EQ(fetch_models(ctx()).message(), "Server error (500 Internal Server Error): Unknown server error");
  serve_config(config({{"errors", Json::array({Json{{"includes", "Internal Server Error"}, {"error", "Server trouble"}},
                                               Json{{"includes", "sending"}, {"error", "Unreachable"}}})}}));
  fake->script("/v1/chat/completions", broken);
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), "Server trouble");
  join_background();
  auto reports = fake->requests_to("/api/error");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Json::parse(testing::body_of(reports[0]))["error_message"],
            "500 Internal Server Error: Unknown server error");
}

TEST_F(ServiceTest, AddressWithBlanksOrALineBreakAroundIt) {
  env["APP_ENDPOINT"] = "  " + fake->base() + "\n";
  ASSERT_TRUE(fetch_models(ctx()));
  EXPECT_EQ(fake->requests()[0]["target"], "/api/models");
}

TEST_F(ServiceTest, AnswerSizesAreBounded) {
  // A 2xx body past what its record can need.
  fake->script("/api/models", {{"body", R"({"models":[],"pad":")" + std::string(5 * mib, 'x') + "\"}"}});
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to parse models response: response body larger than 4 MiB");
  // Error bodies are cut for the message and the report.
  const std::string huge(2 * mib, 'e');
  fake->script("/api/models", {{"status", 500}, {"body", huge}});
  const std::string message = fetch_models(ctx()).message();
  EXPECT_EQ(message, "Server error (500 Internal Server Error): " + huge.substr(0, kept_error_body_bytes));
  serve_config(config());
  fake->script("/v1/chat/completions", {{"status", 502}, {"body", huge}});
  EXPECT_FALSE(chat_stream_response(ctx(), ChatArgs{"q"}));
  join_background();
  auto reports = fake->requests_to("/api/error");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Json::parse(testing::body_of(reports[0]))["error_message"],
            "502 Bad Gateway: " + huge.substr(0, kept_error_body_bytes));
  // One stream line without an end.
  fake->reset();
  serve_config(config());
  fake->script("/v1/chat/completions",
               {{"pieces", Json::array({Json{{"data", "data: " + std::string(3 * mib, 'x')}}})}});
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), default_friendly_error);
  join_background();
  reports = fake->requests_to("/api/error");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Json::parse(testing::body_of(reports[0]))["error_message"],
            "error reading response body: a stream line is longer than 1 MiB");
  EXPECT_TRUE(event_names().empty());
}

TEST_F(ServiceTest, DeeplyNestedAnswersAreParseFailures) {
  fake->script("/api/activity", {{"body", nested(100'000)}});
  EXPECT_EQ(get_activity(ctx()).message(), "Failed to parse activity response: error decoding response body");
  fake->script("/api/models", {{"body", R"({"models":[],"x":)" + nested(100'000) + "}"}});
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to parse models response: error decoding response body");
  fake->script("/api/models", {{"status", 400}, {"body", nested(100'000)}});
  EXPECT_EQ(fetch_models(ctx()).message().rfind("Server error (400 Bad Request): [[[", 0), 0u);
  fake->script("/api/activity", {{"body", nested(100)}});
  EXPECT_TRUE(get_activity(ctx()));
}

}  // namespace
}  // namespace halvora::api
