#include <gtest/gtest.h>

#include "api/transcribe.hpp"

namespace halvora::api {
namespace {

TEST(Base64, DecodesAndNamesFaults) {
  struct Case {
    const char* in;
    std::optional<std::string> bytes;
    const char* error;
  } cases[] = {
      {"", std::string(), nullptr},
      {"TWFu", std::string("Man"), nullptr},
      {"TWE=", std::string("Ma"), nullptr},
      {"TQ==", std::string("M"), nullptr},
      {"data:audio/wav;base64,TWFu", std::string("Man"), nullptr},
      {"  \nTWFu\t ", std::string("Man"), nullptr},
      {"x,", std::string(), nullptr},
      {"data:, TWFu", std::nullopt, "Failed to decode audio data: Invalid symbol 32, offset 0."},
      {"a,TW,u", std::nullopt, "Failed to decode audio data: Invalid symbol 44, offset 2."},
      {"TWE", std::nullopt, "Failed to decode audio data: Invalid padding"},
      {"TQ", std::nullopt, "Failed to decode audio data: Invalid padding"},
      {"TWFuT", std::nullopt, "Failed to decode audio data: Invalid input length: 5"},
      {"TW\nFu", std::nullopt, "Failed to decode audio data: Invalid symbol 10, offset 2."},
      {"TWFu!", std::nullopt, "Failed to decode audio data: Invalid symbol 33, offset 4."},
      {"TR==", std::nullopt, "Failed to decode audio data: Invalid last symbol 82, offset 1."},
      {"T===", std::nullopt, "Failed to decode audio data: Invalid symbol 61, offset 1."},
      {"TQ=a", std::nullopt, "Failed to decode audio data: Invalid symbol 61, offset 2."},
      {"TQ==TWFu", std::nullopt, "Failed to decode audio data: Invalid symbol 61, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = decode_data_url_base64(c.in);
    if (c.bytes) {
      ASSERT_TRUE(r) << c.in << ": " << r.message();
      EXPECT_EQ(*r, *c.bytes) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.message(), c.error) << c.in;
    }
  }
}

// Only a JSON answer gives words; only the members taken must be text.
TEST(TranscriptionText, ReadsTheTranscriptOfAJsonAnswerOnly) {
  const std::string empty = "Transcription response was empty";
  const std::string unreadable(transcription_unreadable_text);
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> want;
    std::string error;
  } cases[] = {
      {"text member", R"({"text":"Your price is too high"})", "Your price is too high", ""},
      {"text that is a number", R"({"text":5,"result":"R"})", "R", ""},
      {"empty text", R"({"text":"","result":"R"})", "", ""},
      {"transcription before result", R"({"transcription":"T","result":"R"})", "T", ""},
      {"a JSON string", R"("quoted")", "\"quoted\"", ""},
      {"none of the members", R"({"segments":[1], "language":"en"})", R"({"language":"en","segments":[1]})", ""},
      {"blanks around the object", " \n{\"text\":\"hi\"}\n", "hi", ""},
      {"a byte-order mark", "\xEF\xBB\xBF{\"text\":\"hi\"}", "hi", ""},
      {"lone surrogate in an unread member", R"({"text":"Your price is too high","x":"\ud800"})",
       "Your price is too high", ""},
      {"lone surrogate in a member name", R"({"\udc00":1,"text":"kept"})", "kept", ""},
      {"bytes that are not UTF-8 elsewhere", "{\"text\":\"ok\",\"x\":\"\xff\"}", "ok", ""},
      {"lone surrogate in text, result kept", R"({"text":"\ud800","result":"R"})", "R", ""},
      {"lone surrogate in text alone", R"({"text":"\ud800"})", std::nullopt, unreadable},
      {"lone surrogate with no member taken", R"({"segments":["\ud800"]})", std::nullopt, unreadable},
      {"HTML page", "<!DOCTYPE html><html><body>Bad gateway</body></html>", std::nullopt, unreadable},
      {"truncated JSON", R"({"text":"Your price is too)", std::nullopt, unreadable},
      {"plain text", "  plain words  ", std::nullopt, unreadable},
      {"two values", R"({"text":"a"} {"text":"b"})", std::nullopt, unreadable},
      {"only blanks", " \n\t", std::nullopt, empty},
      {"nothing", "", std::nullopt, empty},
  };
  for (const auto& c : cases) {
    auto r = read_transcription_text(c.text);
    if (c.want) {
      ASSERT_TRUE(r) << c.name << ": " << r.message();
      EXPECT_EQ(*r, *c.want) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name << " read as " << *r;
      EXPECT_EQ(r.message(), c.error) << c.name;
    }
  }
}

TEST(AudioKind, LabelledByContent) {
  EXPECT_EQ(audio_kind("RIFF....WAVEfmt ").file_name, "audio.wav");
  EXPECT_EQ(audio_kind("\x1A\x45\xDF\xA3rest").content_type, "audio/webm");
  EXPECT_EQ(audio_kind("OggS\0rest").file_name, "audio.ogg");
  EXPECT_EQ(audio_kind(std::string_view("\0\0\0\x1c"
                                        "ftypM4A ",
                                        12))
                .content_type,
            "audio/mp4");
  EXPECT_EQ(audio_kind("").content_type, "audio/wav");
}

}  // namespace
}  // namespace halvora::api
