#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "speaker/commands/wav.hpp"
#include "speaker/fakes.hpp"

namespace halvora::speaker {
namespace {

TEST(Normalize, Cases) {
  struct Case {
    const char* name;
    std::vector<float> in;
    std::vector<float> out;
  } cases[] = {
      {"empty", {}, {}},
      {"near silence stays", {0.0005f, -0.0005f}, {0.0005f, -0.0005f}},
      {"gain 2", {0.05f, 0.05f, 0.05f, 0.05f}, {0.1f, 0.1f, 0.1f, 0.1f}},
      {"gain capped at 10", {0.001f, 0.001f, 0.001f, 0.001f}, {0.01f, 0.01f, 0.01f, 0.01f}},
      {"loud brought down", {0.5f, -0.5f}, {0.1f, -0.1f}},
  };
  for (const auto& c : cases) {
    const auto out = normalize_audio(c.in, kNormalizeTarget);
    ASSERT_EQ(out.size(), c.out.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6) << c.name;
  }
}

TEST(Normalize, SoftLimitAboveFullScale) {
  // rms 0.01 gives gain 10: 0.1 -> 1.0 stays, 0.15 -> 1.5 is limited.
  std::vector<float> in(100, 0.0f);
  in[0] = 0.1f;
  const float rms = std::sqrt(0.01f / 100.0f);  // 0.01
  ASSERT_NEAR(rms, 0.01f, 1e-7);
  auto out = normalize_audio(in, kNormalizeTarget);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  // A sample scaled to 1.5 becomes 1 - e^-1.5.
  std::vector<float> loud(400, 0.0f);
  loud[0] = 0.15f;
  loud[1] = -0.15f;
  // rms = sqrt(0.045 / 400) = 0.0106 -> gain 9.43 (uncapped) -> 1.414.
  out = normalize_audio(loud, kNormalizeTarget);
  const float y = 0.15f * (0.1f / std::sqrt(0.045f / 400.0f));
  EXPECT_NEAR(out[0], 1.0f - std::exp(-y), 1e-5);
  EXPECT_NEAR(out[1], -(1.0f - std::exp(-y)), 1e-5);
}

// One sample that is not a number (or is infinite) must not decide the loudness of all
// the others: it counts as what the WAV file will hold, silence or full scale.
TEST(Normalize, NonFiniteSampleLeavesTheRestNormalised) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float as_silence = 0.05f * (0.1f / std::sqrt(4 * 0.0025f / 5.0f));
  const float as_full_scale = 0.05f * (0.1f / std::sqrt((4 * 0.0025f + 1.0f) / 5.0f));
  struct Case {
    const char* name;
    float odd;
    float rest;  // what each 0.05 sample becomes
  } cases[] = {{"NaN", nan, as_silence}, {"infinity", inf, as_full_scale}, {"minus infinity", -inf, as_full_scale}};
  for (const auto& c : cases) {
    const std::vector<float> in{0.05f, 0.05f, c.odd, 0.05f, 0.05f};
    const auto out = normalize_audio(in, kNormalizeTarget);
    ASSERT_EQ(out.size(), in.size()) << c.name;
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_NEAR(out[i], c.rest, 1e-6) << c.name << " at " << i;
    auto text = samples_to_wav_base64(16000, out);
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(testing::pcm_at(testing::base64_decode(*text), 0), static_cast<std::int16_t>(c.rest * 32767.0f))
        << c.name;
  }
}

// A long continuous recording: a sum of squares kept in single precision stops growing
// once each square is below half its step (at the level 0.02, after about 6.5 minutes
// at 48000 Hz), so the gain came out too high.
TEST(Normalize, LongRecordingGetsTheGainOfItsTrueLevel) {
  const std::vector<float> in(24'000'000, 0.02f);  // rms 0.02: gain 5
  const auto out = normalize_audio(in, kNormalizeTarget);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_NEAR(out.front(), 0.1f, 1e-4);
  EXPECT_NEAR(out.back(), 0.1f, 1e-4);
}

TEST(Wav, GoldenFiles) {
  auto one = samples_to_wav_base64(16000, std::vector<float>{0.5f});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, "UklGRiYAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQIAAAD/Pw==");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto many = samples_to_wav_base64(8000, std::vector<float>{1.0f, -1.0f, 2.0f, -2.0f, 0.99999f, 0.0f, nan, -0.5f});
  ASSERT_TRUE(many);
  EXPECT_EQ(*many, "UklGRjQAAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YRAAAAD/fwGA/38BgP5/AAAAAAHA");
}

TEST(Wav, HeaderFieldsAndLength) {
  for (std::size_t n : {1u, 2u, 3u, 1000u}) {
    auto text = samples_to_wav_base64(44100, std::vector<float>(n, 0.25f));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size() % 4, 0u);
    const auto b = testing::base64_decode(*text);
    ASSERT_EQ(b.size(), 44 + 2 * n);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(testing::le32(b, 4), 36 + 2 * n);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(testing::le32(b, 24), 44100u);
    EXPECT_EQ(testing::le32(b, 28), 88200u);
    EXPECT_EQ(testing::le16(b, 34), 16);
    EXPECT_EQ(testing::le32(b, 40), 2 * n);
    EXPECT_EQ(testing::pcm_at(b, n - 1), 8191);
  }
}

TEST(Wav, Refusals) {
  struct Case {
    std::uint32_t rate;
    std::size_t samples;
    const char* error;  // null: accepted
  } cases[] = {
      {7999, 1, "Invalid sample rate: 7999. Expected 8000-96000 Hz"},
      {96001, 1, "Invalid sample rate: 96001. Expected 8000-96000 Hz"},
      {7999, 0, "Invalid sample rate: 7999. Expected 8000-96000 Hz"},  // the rate is tested first
      {8000, 0, "Empty audio buffer"},
      {8000, 1, nullptr},
      {96000, 1, nullptr},
  };
  for (const auto& c : cases) {
    auto r = samples_to_wav_base64(c.rate, std::vector<float>(c.samples, 0.1f));
    if (c.error) {
      ASSERT_FALSE(r) << c.rate;
      EXPECT_EQ(r.message(), c.error);
    } else {
      EXPECT_TRUE(r) << c.rate;
    }
  }
}

}  // namespace
}  // namespace halvora::speaker
