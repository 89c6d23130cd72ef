// The client against the loopback fake of the hosted service: the lists, the configuration,
// the reports, and the bounds every answer is read within.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "api/chat.hpp"
#include "api/reports.hpp"
#include "api/transcribe.hpp"
#include "service_fixture.hpp"

namespace halvora::api {
namespace {

using testing::Headers;
using testing::own_headers;
using testing::ServiceTest;

TEST_F(ServiceTest, ModelsRequestAndAnswer) {
  // With one trailing slash on the address the models path is appended as it stands, so the fake
  // sees "//api/models". The activity calls further down drop such slashes instead, and the two
  // behaviours are pinned separately.
  env["APP_ENDPOINT"] = fake->base() + "/";
  auto r = fetch_models(ctx());
  ASSERT_TRUE(r) << r.message();
  // Comparing the text rather than the parsed values pins the member order as well, which here is
  // not alphabetical.
  EXPECT_EQ(
      json_text(*r),
      R"([{"provider":"fakeco","name":"Fake","id":"fake-1","model":"fake-model-1","description":"A fake model","modality":"text+image","isAvailable":true}])");
  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "POST");
  EXPECT_EQ(reqs[0]["target"], "//api/models");
  // The pairs are compared as a sequence, so a header that is added, dropped or moved fails the
  // test. The next test relies on the same order when it picks machine_id by index 2.
  EXPECT_EQ(own_headers(reqs[0]), (Headers{{"Content-Type", "application/json"},
                                           {"Authorization", "Bearer secret-key"},
                                           {"machine_id", "mid-1"},
                                           {"app_version", "0.1.9"}}));
  // The request is a POST that names a JSON content type yet carries no body at all.
  EXPECT_EQ(testing::body_of(reqs[0]), "");
}

// Without a machine identifier the calls part ways: the models list is still fetched, with an
// empty machine_id header, while the system prompt, activity and chat calls refuse before anything
// is sent.
TEST_F(ServiceTest, MachineIdentifierUnavailable) {
  machine.reset();
  ASSERT_TRUE(fetch_models(ctx()));
  EXPECT_EQ(own_headers(fake->requests()[0])[2], (std::pair<std::string, std::string>{"machine_id", ""}));
  // The reset forgets the models request, so the empty list checked at the end speaks for the
  // three refused calls alone.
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
  // A last_updated that the service leaves out is written as null, and the negative total passes
  // through unchanged.
  EXPECT_EQ(json_text(*prompts), R"({"prompts":[],"total":-1,"last_updated":null})");

  // The prompt holds quotes, a line break and non-ASCII text, so the body check below shows how
  // each is encoded: the first two are escaped, the Japanese stays as raw UTF-8.
  auto system = create_system_prompt(ctx(), "say \"hi\"\nnow 日本");
  ASSERT_TRUE(system) << system.message();
  EXPECT_EQ(json_text(*system), R"({"prompt_name":"Generated","system_prompt":"You help."})");

  // Three trailing slashes are all dropped for the activity call, which therefore asks for
  // "/api/activity" below.
  env["APP_ENDPOINT"] = fake->base() + "///";
  fake->script("/api/activity", {{"body", R"({"total_tokens_used":5,"data":[],"success":true,"n":1.50})"}});
  auto activity = get_activity(ctx());
  ASSERT_TRUE(activity) << activity.message();
  // The activity answer is passed on whole rather than read into a fixed record: the unknown
  // member n survives. The names come out sorted, and 1.50 is written as 1.5 because the number
  // has been parsed.
  EXPECT_EQ(json_text(*activity), R"({"data":[],"n":1.5,"success":true,"total_tokens_used":5})");

  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The prompts request carries neither machine_id nor app_version, which is why it has two
  // headers where the system prompt request has four.
  EXPECT_EQ(own_headers(reqs[0]),
            (Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer secret-key"}}));
  EXPECT_EQ(reqs[1]["target"], "/api/prompt");
  EXPECT_EQ(testing::body_of(reqs[1]), "{\"user_prompt\":\"say \\\"hi\\\"\\nnow 日本\"}");
  EXPECT_EQ(own_headers(reqs[1]).size(), 4u);
  EXPECT_EQ(reqs[2]["method"], "GET");
  EXPECT_EQ(reqs[2]["target"], "/api/activity");
  // A GET without a body sends no Content-Type; the other three headers stay.
  EXPECT_EQ(own_headers(reqs[2]),
            (Headers{{"Authorization", "Bearer secret-key"}, {"machine_id", "mid-1"}, {"app_version", "0.1.9"}}));
}

TEST_F(ServiceTest, ListFailures) {
  fake->script("/api/models", {{"status", 401}, {"body", R"({"error":"E","message":"M"})"}});
  // When an error body holds both members, the models call takes "error". The activity call takes
  // "message" from the very same body, so the two must not be merged into one rule without
  // changing a text the user sees.
  EXPECT_EQ(fetch_models(ctx()).message(), "Server error (401 Unauthorized): E");
  fake->script("/api/activity", {{"status", 401}, {"body", R"({"error":"E","message":"M"})"}});
  EXPECT_EQ(get_activity(ctx()).message(), "Server error (401 Unauthorized): M");
  fake->script("/api/models", {{"status", 200}, {"body", "<html>hi</html>"}});
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to parse models response: error decoding response body");
  // This body is valid JSON but has no models member, and it ends in the same text as a body that
  // is no JSON.
  fake->script("/api/models", {{"body", R"({"next":1})"}});
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to parse models response: error decoding response body");
  fake->script("/api/models", {{"fault", "redirect_loop"}});
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to make models request: error following redirect");
  // The 200 head and a first piece arrive before the connection closes, so this counts as a
  // failure to read the answer and not as a failed request. Only the start of the message is
  // checked.
  fake->script("/api/prompts",
               {{"status", 200}, {"pieces", Json::array({Json{{"data", "{\"prom"}}})}, {"fault", "close_mid_stream"}});
  EXPECT_THAT(fetch_prompts(ctx()).message(),
              ::testing::StartsWith("Failed to parse prompts response: error reading response body"));

  // Nothing listens on this port, so each call fails while connecting. The messages stop at "error
  // sending request" and do not show the address; the log line tested further down does.
  env["APP_ENDPOINT"] = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to make models request: error sending request");
  EXPECT_EQ(fetch_prompts(ctx()).message(), "Failed to make prompts request: error sending request");
  EXPECT_EQ(get_activity(ctx()).message(), "Failed to request activity: error sending request");
  EXPECT_EQ(create_system_prompt(ctx(), "x").message(), "Failed to make system prompt request: error sending request");
  // An address that is set but empty is not treated as missing: it gets past the environment check
  // and fails when the request is built.
  env["APP_ENDPOINT"] = "";
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to make models request: builder error");
  env["APP_ENDPOINT"] = "file:///etc";
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to make models request: builder error");
}

// The variables are removed one after the other to show the order of the checks. With both gone
// the calls name the endpoint, so the endpoint is looked up before the key.
TEST_F(ServiceTest, MissingEnvironmentTexts) {
  env.erase("API_ACCESS_KEY");
  EXPECT_EQ(fetch_models(ctx()).message(), key_missing_text);
  // The audio is empty here, yet the missing key is what gets reported, so the key is checked
  // before the audio is looked at.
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
  // With no model selected the provider and model headers are left out entirely, which the service
  // can tell apart from the empty headers sent for blank texts below.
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
  // A line break inside a header value must not reach the wire, where it would end the header;
  // building the request fails instead.
  EXPECT_EQ(fetch_api_config(ctx(), std::string("a\r\nb"), std::string("m")).message(),
            "Failed to fetch API config: builder error");
  fake->script("/api/response", {{"status", 503}, {"body", R"({"error":"down"})"}});
  EXPECT_EQ(fetch_api_config(ctx(), {}, {}).message(), "Server error (503 Service Unavailable): down");
  // A body member that is an object makes the whole configuration fail to parse; it is not skipped
  // on its own.
  serve_config(config({{"body", Json::object()}}));
  EXPECT_EQ(fetch_api_config(ctx(), {}, {}).message(),
            "Failed to parse API config response: error decoding response body");
}

TEST_F(ServiceTest, ReportsLogOnlyWhenUnreachable) {
  // The ring buffer keeps the last 16 formatted lines in memory, and the counts below rely on no
  // line having been pushed out.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto& logger = api_log();
  logger.sinks().push_back(sink);
  // Debug level lets the low-level lines through, so the counts cover whatever the calls log from
  // here on.
  logger.set_level(spdlog::level::debug);
  fake->script("/api/error", {{"status", 500}, {"body", "oops"}});
  const std::string html = "<html>" + std::string(5000, 'x') + "</html>";
  report_api_error(ctx(), ErrorReport{html, "/api/chat", std::nullopt, std::nullopt});
  auto lines = sink->last_formatted();
  // The report endpoint answered 500, and still there is just the line announcing the report: a
  // reply with an error status is not logged as a failure.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("Reporting API error: "));
  auto sent = fake->requests_to("/api/error");
  ASSERT_EQ(sent.size(), 1u);
  // The page of 5013 bytes is sent uncut, and a model or provider that is not set goes out as an
  // empty string rather than being left out.
  EXPECT_EQ(testing::body_of(sent[0]), (Json{{"app_version", "0.1.9"},
                                             {"endpoint", "/api/chat"},
                                             {"error_message", html},
                                             {"machine_id", "mid-1"},
                                             {"model", ""},
                                             {"provider", ""}}
                                            .dump()));

  const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  env["APP_ENDPOINT"] = unreachable + "//";
  report_api_error(ctx(), ErrorReport{"e", "/api/chat", std::nullopt, std::nullopt});
  lines = sink->last_formatted();
  // One line comes from the first report and two from this one, the announcement and then the
  // failure, hence index 2.
  ASSERT_EQ(lines.size(), 3u);
  // The client's description whole, the address it failed on included.
  EXPECT_THAT(lines[2], ::testing::HasSubstr("Failed to report API error: error sending request for url (" +
                                             unreachable + "/api/error)"));
  EXPECT_THAT(lines[2], ::testing::Not(::testing::HasSubstr("secret-key")));

  // An identifier that is present but empty stops the ping and the report before they log or send.
  // The address is still unreachable, so an attempt would have added lines to the three already
  // there.
  machine = std::string("");
  send_activity_usage(ctx(), UsagePing{"m", "0.1.9", std::nullopt});
  report_api_error(ctx(), ErrorReport{"e", "/api/chat", std::nullopt, std::nullopt});
  EXPECT_EQ(sink->last_formatted().size(), 3u);
  // The logger is shared beyond this test, so the sink pushed last is taken off again.
  logger.sinks().pop_back();
}

TEST_F(ServiceTest, PingWithoutUsageAndTrimmedAddress) {
  env["APP_ENDPOINT"] = fake->base() + "//";
  send_activity_usage(ctx(), UsagePing{"cfg-model", "0.1.9", std::nullopt});
  auto ping = fake->requests_to("/api/activity");
  ASSERT_EQ(ping.size(), 1u);
  EXPECT_EQ(ping[0]["target"], "/api/activity");
  // Usage that is not known is left out of the body instead of being sent as null.
  EXPECT_EQ(testing::body_of(ping[0]), R"({"ai_model":"cfg-model","app_version":"0.1.9","machine_id":"mid-1"})");
}

// The brackets are balanced, nested(2) being "[[]]", so the text is valid JSON and depth is the
// one thing a parser can object to.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(ServiceTest, HeadCountsAsTheAnswerWhenTheBodyBreaksAtOnce) {
  // The status line arrives, then the connection closes before any body byte.
  const Json broken = {{"status", 500}, {"pieces", Json::array()}, {"fault", "close_mid_stream"}};
  fake->script("/api/models", broken);
  EXPECT_EQ(fetch_models(ctx()).message(), "Server error (500 Internal Server Error): Unknown server error");
  // The two rules tell the outcomes apart. If the break counted as a transport failure, its text
  // "error sending request" would match "sending" and give "Unreachable"; the status text matches
  // the first rule instead.
  serve_config(config({{"errors", Json::array({Json{{"includes", "Internal Server Error"}, {"error", "Server trouble"}},
                                               Json{{"includes", "sending"}, {"error", "Unreachable"}}})}}));
  fake->script("/v1/chat/completions", broken);
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), "Server trouble");
  // The error report is sent in the background, so it has to be waited for before the fake is
  // asked what it received.
  join_background();
  auto reports = fake->requests_to("/api/error");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Json::parse(testing::body_of(reports[0]))["error_message"],
            "500 Internal Server Error: Unknown server error");
}

TEST_F(ServiceTest, AddressWithBlanksOrALineBreakAroundIt) {
  // Blanks and a line break around the address are removed before the path is appended; otherwise
  // the address would not parse or the target would differ.
  env["APP_ENDPOINT"] = "  " + fake->base() + "\n";
  ASSERT_TRUE(fetch_models(ctx()));
  EXPECT_EQ(fake->requests()[0]["target"], "/api/models");
}

TEST_F(ServiceTest, AnswerSizesAreBounded) {
  // A 2xx body past what its record can need.
  fake->script("/api/models", {{"body", R"({"models":[],"pad":")" + std::string(5 * mib, 'x') + "\"}"}});
  // The body is well-formed JSON with an empty list, so its size of just over 5 MiB is the only
  // reason to refuse it.
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to parse models response: response body larger than 4 MiB");
  // Error bodies are cut for the message and the report.
  const std::string huge(2 * mib, 'e');
  fake->script("/api/models", {{"status", 500}, {"body", huge}});
  const std::string message = fetch_models(ctx()).message();
  // The cut applies to the body alone; the status text in front of it comes on top. An overlong
  // error body is shortened, whereas an overlong 2xx body is refused.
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
  // The caller gets the general text, and the technical reason goes into the report checked below.
  EXPECT_EQ(chat_stream_response(ctx(), ChatArgs{"q"}).message(), default_friendly_error);
  join_background();
  reports = fake->requests_to("/api/error");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Json::parse(testing::body_of(reports[0]))["error_message"],
            "error reading response body: a stream line is longer than 1 MiB");
  // No delta was read before the line bound was hit, so neither a chunk nor a completion event may
  // have been sent.
  EXPECT_TRUE(event_names().empty());
}

TEST_F(ServiceTest, DeeplyNestedAnswersAreParseFailures) {
  fake->script("/api/activity", {{"body", nested(100'000)}});
  EXPECT_EQ(get_activity(ctx()).message(), "Failed to parse activity response: error decoding response body");
  fake->script("/api/models", {{"body", R"({"models":[],"x":)" + nested(100'000) + "}"}});
  EXPECT_EQ(fetch_models(ctx()).message(), "Failed to parse models response: error decoding response body");
  fake->script("/api/models", {{"status", 400}, {"body", nested(100'000)}});
  // An error body too deep to parse falls back to its raw text. Looking for the prefix with rfind
  // at position 0 avoids comparing the rest of the brackets.
  EXPECT_EQ(fetch_models(ctx()).message().rfind("Server error (400 Bad Request): [[[", 0), 0u);
  // A depth of 100 is still accepted, so the limit must stay above that and below 100,000.
  fake->script("/api/activity", {{"body", nested(100)}});
  EXPECT_TRUE(get_activity(ctx()));
}

}  // namespace
}  // namespace halvora::api
