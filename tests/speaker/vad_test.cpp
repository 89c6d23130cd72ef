/*
 * Tests voice detection from single samples up to the whole capture task. The detector tests feed
 * hops of a constant level to a VadDetector, then compare the event names and the WAV payload
 * lengths that the RecordingSink collected. The task tests run the capture loop over a
 * ScriptedSource, whose callbacks advance a ManualClock, request a stop or set the abort flag, so
 * time passes only when a script says so. Expected lengths are sums of pre-speech hops, speech
 * hops and what is kept of the closing silence.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "speaker/commands/capture_task.hpp"
#include "speaker/commands/vad.hpp"
#include "speaker/fakes.hpp"
#include "speaker/pulse/scripted_source.hpp"

namespace halvora::speaker {
namespace {

using testing::constant;
using testing::ManualClock;
using testing::RecordingSink;
using namespace std::chrono_literals;

// Far enough above the default speech level of 0.012 that a hop of it counts as speech with or
// without the noise gate.
constexpr float kSpeech = 0.1f;

// Sample count of a delivered utterance, read from its WAV header.
std::size_t delivered_samples(const Json& payload) {
  // The data size stands at byte 40 of the 44-byte header and a sample takes two bytes. A file of
  // 100 samples therefore has 244 bytes and a size field of 200.
  const auto bytes = testing::base64_decode(payload.get<std::string>());
  EXPECT_EQ(bytes.size(), 44 + testing::le32(bytes, 40));
  return testing::le32(bytes, 40) / 2;
}

std::uint32_t delivered_rate(const Json& payload) {
  return testing::le32(testing::base64_decode(payload.get<std::string>()), 24);
}

// Passes all hops in a single feed call, so the detector has to split them itself. hop must equal
// the detector's hop_size, or the hop counts in the tests no longer hold.
void feed_hops(VadDetector& d, std::size_t hops, float value, std::size_t hop = 1024) {
  const auto samples = constant(hops * hop, value);
  d.feed(samples);
}

// Below the threshold a sample is multiplied by the cube root of its size divided by the
// threshold, and it keeps its sign. A NaN passes through the gate as NaN; the hop analysis is what
// skips it.
TEST(NoiseGate, AttenuatesOnlyBelowTheThreshold) {
  const float t = 0.003f;
  struct Case {
    float in;
    float threshold;
    float out;
  } cases[] = {
      {t, t, t},  // at the threshold: unchanged
      {-t, t, -t},
      {0.5f, t, 0.5f},
      {t / 8, t, t / 16},  // (1/8)^(1/3) = 1/2
      {-t / 8, t, -t / 16},
      {0.0f, t, 0.0f},
      {1e-4f, 0.0f, 1e-4f},  // threshold 0 gates nothing
  };
  for (const auto& c : cases) EXPECT_NEAR(apply_noise_gate(c.in, c.threshold), c.out, 1e-9) << c.in;
  EXPECT_TRUE(std::isnan(apply_noise_gate(std::numeric_limits<float>::quiet_NaN(), t)));
}

TEST(HopAnalysis, ThresholdsAreStrictAndNaNNeverCounts) {
  VadConfig c;
  c.sensitivity_rms = 0.5f;
  c.peak_threshold = 0.5f;
  // A constant signal has the same RMS and peak, so 0.5 sits exactly on both limits. The next
  // float above it is enough to make the hop speech.
  EXPECT_FALSE(is_speech(analyse_hop(constant(1024, 0.5f)), c));
  EXPECT_TRUE(is_speech(analyse_hop(constant(1024, std::nextafter(0.5f, 1.0f))), c));
  // A single loud sample is speech by its peak alone.
  auto spike = constant(1024, 0.0f);
  // The RMS of this hop is 0.6 / sqrt(1024), about 0.019 and far below 0.5, so the peak alone
  // decides. The negative value shows that the peak is taken from magnitudes.
  spike[100] = -0.6f;
  EXPECT_TRUE(is_speech(analyse_hop(spike), c));
  auto with_nan = constant(1024, 0.1f);
  with_nan[3] = std::numeric_limits<float>::quiet_NaN();
  const auto levels = analyse_hop(with_nan);
  EXPECT_FLOAT_EQ(levels.peak, 0.1f);
  EXPECT_FALSE(is_speech(levels, c));
}

TEST(VadDetector, SilenceOnlyEmitsNothingAndKeepsTheNewestRing) {
  RecordingSink sink;
  VadConfig c;
  c.noise_gate_threshold = 0.0f;
  VadDetector d(c, 48000, sink);
  std::vector<float> samples;
  // Each sample's value encodes its index, so the two ends of the ring tell which samples it kept.
  // Of 20 hops the ring holds 12, so the oldest one left is sample 8 * 1024. The ramp stays below
  // 0.0021 and never counts as speech.
  for (int i = 0; i < 20 * 1024; ++i) samples.push_back(static_cast<float>(i) * 1e-7f);
  d.feed(samples);
  EXPECT_TRUE(sink.events.empty());
  const auto ring = d.pre_speech_ring().contents();
  ASSERT_EQ(ring.size(), 12u * 1024);
  EXPECT_FLOAT_EQ(ring.front(), static_cast<float>(8 * 1024) * 1e-7f);
  EXPECT_FLOAT_EQ(ring.back(), static_cast<float>(20 * 1024 - 1) * 1e-7f);
}

TEST(VadDetector, DeliversPreSpeechSpeechAndTrimmedSilence) {
  // (12 + s) * 1024 + 7200 samples at 48000 Hz with the defaults.
  for (std::size_t s : {7u, 10u, 40u}) {
    RecordingSink sink;
    VadDetector d(VadConfig{}, 48000, sink);
    feed_hops(d, 20, 0.0f);
    feed_hops(d, s, kSpeech);
    // The utterance ends at the 45th quiet hop in a row, so 44 must leave it open. Of those 45 *
    // 1024 = 46080 quiet samples only 150 ms are kept, 7200 at 48000 Hz.
    feed_hops(d, 44, 0.0f);
    EXPECT_EQ(sink.names(), (std::vector<std::string>{"speech-start"}));
    feed_hops(d, 1, 0.0f);
    ASSERT_EQ(sink.names(), (std::vector<std::string>{"speech-start", "speech-detected"})) << s;
    EXPECT_EQ(delivered_samples(sink.events[1].payload), (12 + s) * 1024 + 7200) << s;
    EXPECT_EQ(delivered_rate(sink.events[1].payload), 48000u);
    EXPECT_FALSE(d.speaking());
  }
}

TEST(VadDetector, SamplesArriveInAnyBatchSize) {
  RecordingSink sink;
  VadDetector d(VadConfig{}, 48000, sink);
  std::vector<float> all = constant(20 * 1024, 0.0f);
  const auto speech = constant(10 * 1024, kSpeech);
  all.insert(all.end(), speech.begin(), speech.end());
  const auto tail = constant(45 * 1024, 0.0f);
  all.insert(all.end(), tail.begin(), tail.end());
  // 333 does not divide 1024, so hops straddle the batches and the detector has to carry the
  // remainder from one feed to the next. The last batch has only 210 samples.
  for (std::size_t i = 0; i < all.size(); i += 333)
    d.feed(std::span<const float>(all).subspan(i, std::min<std::size_t>(333, all.size() - i)));
  ASSERT_EQ(sink.named("speech-detected").size(), 1u);
  EXPECT_EQ(delivered_samples(sink.named("speech-detected")[0].payload), 22u * 1024 + 7200);
}

TEST(VadDetector, ShortSpeechIsDiscarded) {
  RecordingSink sink;
  VadDetector d(VadConfig{}, 48000, sink);
  feed_hops(d, 6, kSpeech);
  feed_hops(d, 45, 0.0f);
  ASSERT_EQ(sink.names(), (std::vector<std::string>{"speech-start", "speech-discarded"}));
  EXPECT_EQ(sink.events[1].payload, "Audio too short (likely background noise)");
}

TEST(VadDetector, SilenceHopsInsideSpeechDoNotEndIt) {
  RecordingSink sink;
  VadDetector d(VadConfig{}, 48000, sink);
  feed_hops(d, 4, kSpeech);
  // One quiet hop short of the end. The speech that follows starts the quiet count again, so it
  // takes another 45 hops to finish, and these 44 stay in the utterance untrimmed.
  feed_hops(d, 44, 0.0f);
  feed_hops(d, 4, kSpeech);  // the speech count goes on: 8 hops in all
  feed_hops(d, 45, 0.0f);
  ASSERT_EQ(sink.names(), (std::vector<std::string>{"speech-start", "speech-detected"}));
  EXPECT_EQ(delivered_samples(sink.events[1].payload), (8u + 44) * 1024 + 7200);
}

TEST(VadDetector, EdgeSettings) {
  struct Case {
    const char* name;
    std::size_t silence_chunks;
    std::size_t min_speech;
    std::size_t speech_hops;
    std::size_t silence_hops;
    std::vector<std::string> events;
  } cases[] = {
      {"silence_chunks 0 ends at the first quiet hop", 0, 1, 2, 1, {"speech-start", "speech-detected"}},
      {"min_speech_chunks 0 delivers a single hop", 45, 0, 1, 45, {"speech-start", "speech-detected"}},
      {"one hop short of the minimum", 45, 3, 2, 45, {"speech-start", "speech-discarded"}},
      {"exactly the minimum", 45, 3, 3, 45, {"speech-start", "speech-detected"}},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    VadConfig config;
    config.silence_chunks = c.silence_chunks;
    config.min_speech_chunks = c.min_speech;
    VadDetector d(config, 16000, sink);
    feed_hops(d, c.speech_hops, kSpeech);
    feed_hops(d, c.silence_hops, 0.0f);
    EXPECT_EQ(sink.names(), c.events) << c.name;
  }
}

TEST(VadDetector, LongSpeechIsCutAtThirtySeconds) {
  RecordingSink sink;
  VadDetector d(VadConfig{}, 8000, sink);
  feed_hops(d, 12, 0.0f);
  // At 8000 Hz thirty seconds are 240000 samples: 234 hops make 239616 and 235 make 240640, so the
  // cut falls after the 223rd speech hop. The other 300 - 223 = 77 hops open a second utterance.
  feed_hops(d, 300, kSpeech);
  feed_hops(d, 45, 0.0f);
  ASSERT_EQ(sink.names(),
            (std::vector<std::string>{"speech-start", "speech-detected", "speech-start", "speech-detected"}));
  // The cut comes at the first hop beyond 240000 samples: (12 + 223) hops.
  EXPECT_EQ(delivered_samples(sink.events[1].payload), 235u * 1024);
  // The rest starts without a ring and ends with 150 ms (1200 samples) of silence.
  EXPECT_EQ(delivered_samples(sink.events[3].payload), 77u * 1024 + 1200);
}

// The gate works before the level is measured, so it can turn a hop that would have been speech
// into silence.
TEST(VadDetector, NoiseGateDecidesNearThreshold) {
  for (float gate : {0.0f, 0.02f}) {
    RecordingSink sink;
    VadConfig c;
    c.noise_gate_threshold = gate;
    c.min_speech_chunks = 1;
    VadDetector d(c, 16000, sink);
    feed_hops(d, 1, 0.0121f);  // above 0.012 only when not gated: 0.0121 * (0.605)^(1/3) = 0.0102
    EXPECT_EQ(d.speaking(), gate == 0.0f) << gate;
  }
}

TEST(VadDetector, OddHopSizeAndRate) {
  RecordingSink sink;
  VadConfig c;
  c.hop_size = 100;
  c.pre_speech_chunks = 3;
  c.silence_chunks = 20;
  c.min_speech_chunks = 2;
  // 150 ms at 11025 Hz is 1653.75 samples, rounded down to 1653. The 3-hop ring gives 300 samples,
  // the speech 500, and the silence keeps 1653 of its 2000.
  VadDetector d(c, 11025, sink);
  feed_hops(d, 10, 0.0f, 100);
  feed_hops(d, 5, kSpeech, 100);
  feed_hops(d, 20, 0.0f, 100);
  ASSERT_EQ(sink.named("speech-detected").size(), 1u);
  // silence 2000 > keep 1653: trim 347.
  EXPECT_EQ(delivered_samples(sink.named("speech-detected")[0].payload), 300u + 500 + 2000 - 347);
}

// --- the capture task over a scripted source -------------------------------------------

struct TaskRun {
  RecordingSink sink;
  ManualClock clock;
  ManualStopListeners listeners;
  // Read through a callback while the capture runs, so a source callback can set it in the middle
  // of a run.
  bool aborted = false;

  CaptureEnd run_to_end(SampleSource& source, const VadConfig& config) {
    return run_system_audio_capture(
        CaptureTaskContext{sink, source, config, source.sample_rate(), listeners, clock, [this] { return aborted; }});
  }
  // False when the run saw the abort.
  bool run(ScriptedSource& source, const VadConfig& config) {
    return run_to_end(source, config) != CaptureEnd::aborted;
  }
};

// With enabled off the capture task records continuously instead of waiting for speech. max_secs
// also comes back as the payload of the start event.
VadConfig continuous(std::uint64_t max_secs = 180) {
  VadConfig c;
  c.enabled = false;
  c.max_recording_duration_secs = max_secs;
  c.noise_gate_threshold = 0.0f;
  return c;
}

TEST(ContinuousCapture, ProgressThenManualStopDeliversEverything) {
  TaskRun t;
  ScriptedSource src(8000);
  // Progress is reported in whole seconds of the clock, not of audio: 1200 ms gives 1, and 1200 +
  // 1500 = 2700 ms gives 2.
  src.add(constant(8000, kSpeech), [&] { t.clock.advance(1200ms); });
  src.add(constant(8000, kSpeech), [&] { t.clock.advance(1500ms); });
  src.add(constant(500, kSpeech));
  // Runs once the scripted batches are used up, so the stop comes after all 8000 + 8000 + 500
  // samples.
  src.on_idle = [&] { t.listeners.notify_all(); };
  EXPECT_TRUE(t.run(src, continuous()));
  ASSERT_EQ(t.sink.names(),
            (std::vector<std::string>{"continuous-recording-start", "recording-progress", "recording-progress",
                                      "speech-detected", "continuous-recording-stopped"}));
  EXPECT_EQ(t.sink.events[0].payload, 180);
  EXPECT_EQ(t.sink.events[1].payload, 1);
  EXPECT_EQ(t.sink.events[2].payload, 2);
  EXPECT_EQ(delivered_samples(t.sink.events[3].payload), 16500u);
}

TEST(ContinuousCapture, Limits) {
  struct Case {
    const char* name;
    std::uint64_t max_secs;
    std::chrono::milliseconds pause;  // clock step before the second batch
    // The limit is tested after a sample is stored, so zero seconds still records one, and at 2000
    // ms the second batch adds one sample to the first 100. One second at 8000 Hz holds 8000 of
    // the 10100 samples offered.
    std::size_t expected;
  } cases[] = {
      {"zero seconds records one sample", 0, 0ms, 1},
      {"the capacity of one second", 1, 0ms, 8000},
      {"the time limit, tested when a sample arrives", 2, 2000ms, 101},
      {"just under the time limit", 2, 1999ms, 10100},
  };
  for (const auto& c : cases) {
    TaskRun t;
    ScriptedSource src(8000);
    src.add(constant(100, kSpeech));
    src.add(constant(10000, kSpeech), [&] { t.clock.advance(c.pause); });
    // Needed by the last case, which reaches neither limit and ends only through this stop.
    src.on_idle = [&] { t.listeners.notify_all(); };
    EXPECT_TRUE(t.run(src, continuous(c.max_secs)));
    ASSERT_EQ(t.sink.named("speech-detected").size(), 1u) << c.name;
    EXPECT_EQ(delivered_samples(t.sink.named("speech-detected")[0].payload), c.expected) << c.name;
    EXPECT_EQ(t.sink.names().back(), "continuous-recording-stopped");
  }
}

TEST(ContinuousCapture, StopBeforeAnySampleReportsNoAudio) {
  TaskRun t;
  ScriptedSource src(16000);
  src.on_idle = [&] { t.listeners.notify_all(); };
  EXPECT_TRUE(t.run(src, continuous()));
  ASSERT_EQ(t.sink.names(), (std::vector<std::string>{"continuous-recording-start", "audio-encoding-error",
                                                      "continuous-recording-stopped"}));
  EXPECT_EQ(t.sink.events[1].payload, "No audio recorded");
}

TEST(ContinuousCapture, SamplesAfterTheStopRequestAreNotRecorded) {
  TaskRun t;
  ScriptedSource src(16000);
  src.add(constant(100, kSpeech));
  // The stop is requested while this batch is being fetched, so the whole batch is dropped and
  // only the first 100 samples are delivered.
  src.add(constant(100, kSpeech), [&] { t.listeners.notify_all(); });
  EXPECT_TRUE(t.run(src, continuous()));
  EXPECT_EQ(delivered_samples(t.sink.named("speech-detected")[0].payload), 100u);
}

TEST(ContinuousCapture, EndOfStreamDeliversWhatWasRecorded) {
  TaskRun t;
  ScriptedSource src(16000);
  src.add(constant(300, kSpeech));
  src.end_when_done = true;
  EXPECT_TRUE(t.run(src, continuous()));
  EXPECT_EQ(delivered_samples(t.sink.named("speech-detected")[0].payload), 300u);
}

TEST(CaptureTask, AbortEndsWithoutFurtherEvents) {
  for (bool enabled : {true, false}) {
    TaskRun t;
    ScriptedSource src(16000);
    // Ten speech hops are more than the minimum of seven, yet an abort must not deliver the open
    // utterance.
    src.add(constant(10 * 1024, kSpeech));
    src.on_idle = [&] { t.aborted = true; };
    VadConfig c = enabled ? VadConfig{} : continuous();
    EXPECT_FALSE(t.run(src, c));
    const auto expected =
        enabled ? std::vector<std::string>{"speech-start"} : std::vector<std::string>{"continuous-recording-start"};
    EXPECT_EQ(t.sink.names(), expected) << enabled;
    EXPECT_EQ(src.idle_reads, 1);
  }
}

TEST(CaptureTask, ManualStopDoesNotEndVoiceActivityMode) {
  TaskRun t;
  ScriptedSource src(16000);
  int idle = 0;
  src.on_idle = [&] {
    // A stop is requested at each idle read and has to be ignored in this mode. Reaching the third
    // read shows that only the abort ended the run.
    t.listeners.notify_all();
    if (++idle == 3) t.aborted = true;
  };
  EXPECT_FALSE(t.run(src, VadConfig{}));
  EXPECT_EQ(idle, 3);
}

}  // namespace
}  // namespace halvora::speaker
