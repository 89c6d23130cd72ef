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

TEST(TranscriptionText, ReadsTheTranscript) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"  plain words  ", std::string("  plain words  ")},
      {R"({"text":5,"result":"R"})", std::string("R")},
      {R"({"text":"","result":"R"})", std::string("")},
      {R"({"transcription":"T","result":"R"})", std::string("T")},
      {R"("quoted")", std::string("\"quoted\"")},
      {R"({"segments":[1], "language":"en"})", std::string(R"({"language":"en","segments":[1]})")},
      {" \n\t", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = read_transcription_text(c.text);
    if (c.want) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.want) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.message(), "Transcription response was empty");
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
