// Transcription against the loopback fake of the hosted service: the primary address, then the fallback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "api/transcribe.hpp"
#include "service_fixture.hpp"
#include "shell/base64.hpp"

namespace halvora::api {
namespace {

using testing::Headers;
using testing::own_headers;
using testing::ServiceTest;

TEST_F(ServiceTest, TranscriptionPrimaryThenFallback) {
  serve_config(config());
  // The length is given because the header holds zero bytes: without it the string would end after
  // "RIFF" and 0x24, at 5 bytes instead of 16.
  const std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
  // The same 16 bytes in base64, so the uploaded file can be compared with wav byte for byte.
  const std::string b64 = "UklGRiQAAABXQVZFZm10IA==";
  // The audio comes as a data URL here and as bare base64 in the second half; both forms are
  // accepted.
  auto ok = transcribe_audio(ctx(), "data:audio/wav;base64," + b64);
  ASSERT_TRUE(ok) << ok.message();
  EXPECT_EQ(json_text(*ok), R"({"success":true,"transcription":"from primary","error":null})");
  auto stt = fake->requests_to("/stt/primary");
  ASSERT_EQ(stt.size(), 1u);
  EXPECT_EQ(own_headers(stt[0]).front(), (std::pair<std::string, std::string>{"Authorization", "Bearer stt-token"}));
  const Json& parts = stt[0]["parts"];
  // The form has exactly three parts, and the checks below read them by position: file, model,
  // language.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]["name"], "file");
  EXPECT_EQ(parts[0]["filename"], "audio.wav");
  EXPECT_EQ(parts[0]["content_type"], "audio/wav");
  EXPECT_EQ(testing::base64_decode(parts[0]["data_b64"]), wav);
  EXPECT_EQ(parts[1]["name"], "model");
  EXPECT_EQ(testing::base64_decode(parts[1]["data_b64"]), "stt-model");
  EXPECT_EQ(parts[2]["name"], "language");
  // The configured language is sent with its blanks, so it is not trimmed on the way.
  EXPECT_EQ(testing::base64_decode(parts[2]["data_b64"]), " en ");

  // The reset clears the recorded requests and the scripts, so the configuration has to be served
  // again before the second half.
  fake->reset();
  serve_config(config());
  // An error status from the primary is enough to move on to the fallback.
  fake->script("/stt/primary", {{"status", 500}, {"body", "boom"}});
  auto fallback = transcribe_audio(ctx(), b64);
  ASSERT_TRUE(fallback) << fallback.message();
  EXPECT_EQ((*fallback)["transcription"], "from fallback");
  auto fb = fake->requests_to("/stt/fallback");
  ASSERT_EQ(fb.size(), 1u);
  EXPECT_EQ(own_headers(fb[0]).front().second, "Bearer stt-fallback-token");
  // The fallback has its own token but is sent the same model name as the primary.
  EXPECT_EQ(testing::base64_decode(fb[0]["parts"][1]["data_b64"]), "stt-model");
  join_background();
  // A call rescued by the fallback counts as a success and reports nothing. Waiting for background
  // work first keeps a late report from slipping past this check.
  EXPECT_TRUE(fake->requests_to("/api/error").empty());
}

TEST_F(ServiceTest, TranscriptionFailures) {
  Json no_fallback = config();
  // A null token is enough to make the fallback count as not configured, whatever else the
  // configuration says about it.
  no_fallback["user_audio"]["fallback_user_token"] = nullptr;
  // The report joins the reasons of both attempts, while the caller sees just one general text. In
  // the first case the fallback is never asked, and its half of the report says so.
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
    // The fallback answers 200, but a body of nothing but white space counts as empty and fails
    // the attempt.
    if (c.fallback_fails) fake->script("/stt/fallback", {{"status", 200}, {"body", "  \n"}});
    // Audio that is not base64 fails on its own text, before any endpoint is asked; without
    // a speech-to-text configuration that refusal comes first.
    const bool configured = !c.config.value("user_audio", Json()).is_null();
    auto bad_audio = transcribe_audio(ctx(), "not base64 at all!");
    ASSERT_FALSE(bad_audio) << c.name;
    if (configured) {
      // Only the start is compared, because what follows is the decoder's own description of the
      // fault.
      EXPECT_THAT(bad_audio.message(), ::testing::StartsWith("Failed to decode audio data: ")) << c.name;
    } else {
      EXPECT_EQ(bad_audio.message(), c.want) << c.name;
    }
    EXPECT_TRUE(fake->requests_to("/stt/primary").empty()) << c.name;
    // "UklG" is valid base64 for the three bytes "RIF", so this call gets past decoding and
    // reaches the endpoints. Without a configuration the refusal already in hand is checked
    // instead of asking again.
    auto r = configured ? transcribe_audio(ctx(), "UklG") : bad_audio;
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.message(), c.want) << c.name;
    join_background();
    auto reports = fake->requests_to("/api/error");
    if (c.report.empty()) {
      EXPECT_TRUE(reports.empty()) << c.name;
      // A missing configuration is not reported to the service, so there is no body left to look
      // at for this case.
      continue;
    }
    // The first call failed on the audio before any endpoint; only the second reports.
    ASSERT_EQ(reports.size(), 1u) << c.name;
    const Json body = Json::parse(testing::body_of(reports[0]));
    EXPECT_EQ(body["error_message"], c.report) << c.name;
    EXPECT_EQ(body["endpoint"], "/api/transcribe");
    // The transcription report leaves model and provider empty although a speech-to-text model is
    // configured.
    EXPECT_EQ(body["model"], "");
    EXPECT_EQ(body["provider"], "");
    // The fallback is asked once when it is configured and not at all when its token is null.
    EXPECT_EQ(fake->requests_to("/stt/fallback").size(), c.fallback_fails ? 1u : 0u) << c.name;
  }
}

// The bodies a speech-to-text endpoint answers with 200: text and JSON give words, text typed as
// text whatever it begins with unless it is one JSON object, subtitles their cues' words; a page, a broken JSON body and an error answer fail the attempt, so the fallback is asked and, when it
// fails too, the call fails and the report names what the primary answered.
TEST_F(ServiceTest, TwoHundredBodiesGiveWordsOrFailTheAttempt) {
  // Builds the script for one answer. Without a type no Content-Type is scripted, which the cases
  // called untyped depend on: the words must then be recognised from the body alone.
  auto answer = [](std::string body, std::optional<std::string> type = std::nullopt) {
    Json script = {{"status", 200}, {"body", std::move(body)}};
    if (type) script["headers"] = Json::array({Json::array({"Content-Type", *type})});
    return script;
  };
  const std::string down = "Transcription request returned 500 Internal Server Error with body: down";
  // Several cases share a body and differ only in its type. "[Music] hello" is kept as words when
  // typed as text, but untyped it looks like the start of JSON, does not parse and fails. The
  // WebVTT case drops cue numbers and times and joins its two cues with a blank into "Your price
  // is too high". A bare JSON string keeps its quotes, so the words there are the body as sent.
  struct Case {
    const char* name;
    Json primary;
    std::optional<std::string> words;  // none: the primary's attempt fails with `attempt`
    std::string attempt;
  } cases[] = {
      {"plain text with blanks around it", answer("  Your price is too high \n", "text/plain"),
       "  Your price is too high \n", ""},
      {"subtitles untyped", answer("1\n00:00:00,000 --> 00:00:01,500\nHello\n"), "Hello", ""},
      {"WebVTT", answer("WEBVTT\n\n1\n00:00.000 --> 00:01.500\nYour price\n\n2\n00:01.500 --> 00:03.000\nis too high\n",
                        "text/vtt"),
       "Your price is too high", ""},
      {"WebVTT of silence", answer("WEBVTT\n\n", "text/vtt"), std::nullopt, "Transcription response was empty"},
      {"a blank body typed as text", answer(" \n", "text/plain"), std::nullopt, "Transcription response was empty"},
      {"a JSON object typed as text", answer(R"({"text":"hello"})", "text/plain; charset=utf-8"), "hello", ""},
      {"an error object typed as text", answer(R"({"error":{"message":"quota exceeded"}})", "text/plain"), std::nullopt,
       std::string(transcription_error_prefix) + "quota exceeded"},
      {"a problem document", answer(R"({"title":"Too Many Requests","detail":"Quota exceeded"})", "application/problem+json"),
       std::nullopt, std::string(transcription_error_prefix) + "Quota exceeded"},
      {"a sound tag as text", answer("[Music] hello", "text/plain; charset=utf-8"), "[Music] hello", ""},
      {"a blank-audio tag as text", answer("[BLANK_AUDIO]", "text/plain"), "[BLANK_AUDIO]", ""},
      {"a timed line as subtitles", answer("[00:00.000 --> 00:02.000] hello", "text/vtt"),
       "[00:00.000 --> 00:02.000] hello", ""},
      {"an aside as text", answer("<laughs> hi", "text/plain"), "<laughs> hi", ""},
      {"a sound tag untyped", answer("[Music] hello"), std::nullopt, std::string(transcription_unreadable_text)},
      {"HTML with its content type", answer("Service unavailable", "text/html; charset=utf-8"), std::nullopt,
       std::string(transcription_html_text)},
      {"HTML without its content type", answer("\n<html><body>Maintenance</body></html>"), std::nullopt,
       std::string(transcription_html_text)},
      {"truncated JSON", answer(R"({"text":"Your price is)", "application/json"), std::nullopt,
       std::string(transcription_unreadable_text)},
      {"the error object", answer(R"({"error":{"message":"quota exceeded"}})", "application/json"), std::nullopt,
       std::string(transcription_error_prefix) + "quota exceeded"},
      {"a JSON string", answer(R"("quoted")", "application/json"), "\"quoted\"", ""},
      {"an object with text", answer(R"({"text":"Your price is too high"})", "application/json"),
       "Your price is too high", ""},
  };
  for (const auto& c : cases) {
    fake->reset();
    serve_config(config());
    fake->script("/stt/primary", c.primary);
    // The fallback fails in each case, so it cannot hide a primary that was wrongly refused, and a
    // rightly refused one shows its reason in the report.
    fake->script("/stt/fallback", {{"status", 500}, {"body", "down"}});
    auto r = transcribe_audio(ctx(), "UklG");
    join_background();
    if (c.words) {
      if (!r) {
        // Recording the failure and going on, where an ASSERT would leave the test, lets the
        // remaining cases still run.
        ADD_FAILURE() << c.name << ": " << r.message();
        continue;
      }
      EXPECT_EQ((*r)["transcription"], *c.words) << c.name;
      // Usable words from the primary must end the call there; asking the fallback too would send
      // the audio twice.
      EXPECT_TRUE(fake->requests_to("/stt/fallback").empty()) << c.name;
      continue;
    }
    // Words out of a body that should have failed are the worst outcome, since a page or an error
    // text would pass for speech, so the text that was read is printed.
    if (r) {
      ADD_FAILURE() << c.name << " read as " << json_text(*r);
      continue;
    }
    EXPECT_EQ(r.message(), transcription_failed_text) << c.name;
    EXPECT_EQ(fake->requests_to("/stt/fallback").size(), 1u) << c.name;
    auto reports = fake->requests_to("/api/error");
    // The count is tested before reports[0] is read, which would be out of range on an empty list.
    if (reports.size() != 1u) {
      ADD_FAILURE() << c.name << ": " << reports.size() << " reports";
      continue;
    }
    EXPECT_EQ(Json::parse(testing::body_of(reports[0]))["error_message"],
              "Primary: " + c.attempt + " | Fallback: " + down)
        << c.name;
  }
}

// A call with a time limit (the command's, counted from its arrival) ends every request by
// then, so a stalled endpoint never holds a transcription thread past the page's wait; a
// primary that stalls leaves the fallback its share.
TEST_F(ServiceTest, AStalledEndpointEndsWithTheCallsTimeLimit) {
  const Json stall = {{"fault", "stall"}};
  // The first case shows that the stalled primary does not use up the whole limit, the second that
  // the call still returns when the fallback stalls as well.
  struct Case {
    const char* name;
    bool fallback_stalls;
    std::optional<std::string> want;
  } cases[] = {
      {"primary stalls", false, "from fallback"},
      {"both stall", true, std::nullopt},
  };
  for (const auto& c : cases) {
    fake->reset();
    serve_config(config());
    fake->script("/stt/primary", stall);
    if (c.fallback_stalls) fake->script("/stt/fallback", stall);
    // The limit is set on a copy of the context, so it holds for this one call.
    ApiContext limited = ctx();
    // Six seconds have to cover both attempts together, since the deadline is one point in time
    // and not a limit per request.
    limited.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    auto r = transcribe_audio(limited, "UklG");
    join_background();
    // The stalled request was ended: the fake sees its connection closed (it looks every 0.1 s).
    auto closed_primary = [&] {
      const Json closed = fake->closed();
      return std::find(closed.begin(), closed.end(), "/stt/primary") != closed.end();
    };
    // The fake notices a closed connection with a delay, so the check is repeated up to 200 times
    // at 50 ms, about 10 seconds at most, and ends as soon as the entry appears.
    for (int i = 0; i < 200 && !closed_primary(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(closed_primary()) << c.name;
    if (c.want) {
      ASSERT_TRUE(r) << c.name << ": " << r.message();
      EXPECT_EQ((*r)["transcription"], *c.want) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.message(), transcription_failed_text) << c.name;
    // The fallback must have been asked even though the primary stalled, which proves that time
    // was kept back for it.
    EXPECT_EQ(fake->requests_to("/stt/fallback").size(), 1u) << c.name;
    // The report still arrives after both attempts have run out of time.
    EXPECT_EQ(fake->requests_to("/api/error").size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace halvora::api
