/*
 * Checks how VadConfig is written to JSON, read back, and judged by validate_vad_config. Decoding
 * and validation are separate stages: decoding looks at keys and types, so a recording limit of
 * u64 max decodes, while the 3600 limit belongs to validation. Both are tested as tables in which
 * each case changes a fresh default and compares the outcome.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "shell/bridge/args.hpp"
#include "speaker/commands/audio_state.hpp"

namespace halvora::speaker {
namespace {

// Written out by hand rather than made with to_json, so the decoding cases do not depend on the
// writer being right.
Json defaults_json() {
  return Json::parse(R"({"enabled":true,"hop_size":1024,"sensitivity_rms":0.012,"peak_threshold":0.035,)"
                     R"("silence_chunks":45,"min_speech_chunks":7,"pre_speech_chunks":12,)"
                     R"("noise_gate_threshold":0.003,"max_recording_duration_secs":180})");
}

// Comparing text pins the key order and the digits. A float widened to double would print its
// extra digits, as 0.1f does with 0.10000000149011612.
TEST(VadConfigJson, DefaultsWriteShortFloatsInDeclaredOrder) {
  EXPECT_EQ(
      to_json(VadConfig{}).dump(),
      R"({"enabled":true,"hop_size":1024,"sensitivity_rms":0.012,"peak_threshold":0.035,"silence_chunks":45,)"
      R"("min_speech_chunks":7,"pre_speech_chunks":12,"noise_gate_threshold":0.003,"max_recording_duration_secs":180})");
}

TEST(VadConfigJson, FloatsRoundTripAndNonFiniteIsNull) {
  // nextafter(1, 2) is 1 + 2^-23, so a text with too few digits would read back as 1 and fail the
  // exact comparison.
  for (float v : {0.1f, 1.0f / 3.0f, 1e-10f, 0.0f, 1.0f, std::nextafter(1.0f, 2.0f), 123456.79f}) {
    VadConfig c;
    c.sensitivity_rms = v;
    // Going through dump and parse tests the printed digits, not just the number held in memory.
    auto back = shell::decode_as<VadConfig>(Json::parse(to_json(c).dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sensitivity_rms, v);
  }
  EXPECT_EQ(shortest_float_text(0.012f), "0.012");
  VadConfig c;
  // JSON has no notation for infinity or NaN, so both must come out as null.
  c.peak_threshold = std::numeric_limits<float>::infinity();
  c.noise_gate_threshold = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(to_json(c)["peak_threshold"].is_null());
  EXPECT_TRUE(to_json(c)["noise_gate_threshold"].is_null());
}

TEST(VadConfigJson, Decoding) {
  struct Case {
    const char* name;
    // Edits this case's own copy of the defaults, so no case sees another's change.
    std::function<void(Json&)> change;
    bool accepted;
  } cases[] = {
      {"defaults", [](Json&) {}, true},
      {"extra key dropped", [](Json& j) { j["foo"] = 1; }, true},
      {"missing pre_speech_chunks", [](Json& j) { j.erase("pre_speech_chunks"); }, false},
      {"hop_size as 1024.0", [](Json& j) { j["hop_size"] = 1024.0; }, false},
      {"negative silence_chunks", [](Json& j) { j["silence_chunks"] = -1; }, false},
      {"string min_speech_chunks", [](Json& j) { j["min_speech_chunks"] = "7"; }, false},
      {"sensitivity_rms as integer 1", [](Json& j) { j["sensitivity_rms"] = 1; }, true},
      {"enabled as 1", [](Json& j) { j["enabled"] = 1; }, false},
      {"max secs as u64 max",
       [](Json& j) { j["max_recording_duration_secs"] = std::numeric_limits<std::uint64_t>::max(); }, true},
  };
  for (const auto& c : cases) {
    Json j = defaults_json();
    c.change(j);
    auto r = shell::decode_as<VadConfig>(j);
    EXPECT_EQ(static_cast<bool>(r), c.accepted) << c.name << (r ? "" : ": " + r.message());
  }
  // Whole numbers are accepted for the float fields, though 1024.0 is refused for the integer
  // hop_size above.
  auto one = shell::decode_as<VadConfig>(Json::parse(R"({"enabled":false,"hop_size":1,"sensitivity_rms":1,)"
                                                     R"("peak_threshold":0,"silence_chunks":0,"min_speech_chunks":0,)"
                                                     R"("pre_speech_chunks":0,"noise_gate_threshold":0.5,)"
                                                     R"("max_recording_duration_secs":3600})"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->sensitivity_rms, 1.0f);
  EXPECT_FALSE(one->enabled);
  // The array form carries no keys, so each value is matched by its place; reordering the fields
  // would change what such an array means.
  auto array_form = shell::decode_as<VadConfig>(Json::parse("[true,1024,0.012,0.035,45,7,12,0.003,180]"));
  ASSERT_TRUE(array_form);
  EXPECT_EQ(*array_form, VadConfig{});
}

// NaN has its own case because every ordered comparison with it is false: a check for "below 0 or
// above 1" would let it through.
TEST(VadConfigBounds, Table) {
  struct Case {
    const char* name;
    std::function<void(VadConfig&)> change;
    // Null means the config must be accepted.
    const char* error;
  } cases[] = {
      {"defaults", [](VadConfig&) {}, nullptr},
      {"sensitivity 0", [](VadConfig& c) { c.sensitivity_rms = 0.0f; }, nullptr},
      {"sensitivity 1", [](VadConfig& c) { c.sensitivity_rms = 1.0f; }, nullptr},
      {"sensitivity above 1", [](VadConfig& c) { c.sensitivity_rms = std::nextafter(1.0f, 2.0f); },
       "Invalid sensitivity_rms: must be 0.0-1.0"},
      {"sensitivity negative", [](VadConfig& c) { c.sensitivity_rms = -0.001f; },
       "Invalid sensitivity_rms: must be 0.0-1.0"},
      {"sensitivity NaN", [](VadConfig& c) { c.sensitivity_rms = std::nanf(""); },
       "Invalid sensitivity_rms: must be 0.0-1.0"},
      {"max 3600", [](VadConfig& c) { c.max_recording_duration_secs = 3600; }, nullptr},
      {"max 3601", [](VadConfig& c) { c.max_recording_duration_secs = 3601; },
       "Invalid max_recording_duration_secs: must be <= 3600 (1 hour)"},
      {"both out: sensitivity first",
       [](VadConfig& c) {
         // Only one message is returned, so this case fixes the order in which the checks run.
         c.sensitivity_rms = 2.0f;
         c.max_recording_duration_secs = 4000;
       },
       "Invalid sensitivity_rms: must be 0.0-1.0"},
      {"hop 0", [](VadConfig& c) { c.hop_size = 0; }, "Invalid hop_size: must be at least 1"},
      {"hop 1", [](VadConfig& c) { c.hop_size = 1; }, nullptr},
  };
  for (const auto& c : cases) {
    VadConfig config;
    c.change(config);
    auto r = validate_vad_config(config);
    if (c.error) {
      // ASSERT ends the test on a wrongly accepted config, so message() is read only from a
      // rejected one.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.message(), c.error);
    } else {
      EXPECT_TRUE(r) << c.name;
    }
  }
}

}  // namespace
}  // namespace halvora::speaker
