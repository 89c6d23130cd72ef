// Against the private sound server of scripts/with-pulse.sh: sinks ci_sink (48000 Hz,
// default) and ci_sink_44k (44100 Hz), source ci_mic (default input).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "speaker/audio_host.hpp"
#include "speaker/fakes.hpp"
#include "speaker/pulse/loopback_source.hpp"
#include "support/log_capture.hpp"

namespace halvora::speaker {
namespace {

namespace fs = std::filesystem;
using testing::audio_options;
using testing::TestHost;

// Runs a program found on PATH and blocks until it ends. A program that cannot be started also
// records a test failure; one that exits with an error only gives false, which the caller must
// check.
bool run_program(std::vector<std::string> args) {
  std::vector<gchar*> argv;
  // argv borrows the buffers of the strings in args, so args must stay unchanged until the spawn
  // returns. The list ends with a null pointer, as GLib requires.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                                &status, &error);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  // status is filled in only when the program ran, hence the order of the two operands.
  return ran && g_spawn_check_wait_status(status, nullptr);
}

// Generates one speech file for the whole suite, since the tests only read it. Without a sound
// server nothing is generated and each test skips itself.
class PulseServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("PULSE_SERVER")) return;
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/halvora-speech.XXXXXX";
    dir_ = mkdtemp(tmpl);
    speech_ = (fs::path(dir_) / "speech.wav").string();
    spoken_ = run_program(
        {"espeak-ng", "-w", speech_, "The quarterly numbers look strong and the customer wants a proposal by Friday"});
  }
  static void TearDownTestSuite() {
    // dir_ is still empty when the suite was skipped, and then there is nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs scripts/with-pulse.sh";
    // The suite's setup only stores its result; checking it here stops each test before it plays a
    // file that was not made.
    ASSERT_TRUE(spoken_) << "espeak-ng failed";
  }

  // Duration of the generated speech file, from its header.
  static double speech_seconds() {
    std::ifstream in(speech_, std::ios::binary);
    std::vector<std::uint8_t> header(44);
    in.read(reinterpret_cast<char*>(header.data()), 44);
    const auto rate = testing::le32(header, 24);
    const auto block = testing::le16(header, 32);
    // Data bytes / bytes per frame / frames per second: a file of 44144 bytes with 2-byte frames
    // at 22050 Hz lasts 44100 / 2 / 22050 = 1 s. The length comes from the file size, so this
    // relies on a 44-byte header and nothing after the samples.
    return static_cast<double>(fs::file_size(speech_) - 44) / block / rate;
  }

  static inline std::string dir_;
  static inline std::string speech_;
  static inline bool spoken_ = false;
};

TEST_F(PulseServer, DeviceListsMarkTheDefaultsAndLeaveOutMonitors) {
  TestHost fx(audio_options(make_pulse_backend()));
  auto outs = fx.call("get_output_devices");
  ASSERT_TRUE(outs.ok) << outs.error;
  // Comparing the dumped text also pins the order of the devices and of their keys.
  EXPECT_EQ(outs.value.dump(), R"([{"id":"ci_sink","name":"CI-Sink","is_default":true},)"
                               R"({"id":"ci_sink_44k","name":"CI-Sink-44k","is_default":false}])");
  auto ins = fx.call("get_input_devices");
  ASSERT_TRUE(ins.ok) << ins.error;
  EXPECT_EQ(ins.value.dump(), R"([{"id":"ci_mic","name":"CI-Mic","is_default":true}])");
  EXPECT_EQ(fx.call("get_audio_sample_rate").value, 48000);
}

TEST_F(PulseServer, LoopbackKeepsDeliveringSilence) {
  auto source = PulseLoopbackSource::open(std::nullopt);
  ASSERT_TRUE(source) << source.message();
  EXPECT_EQ((*source)->sample_rate(), 48000u);
  EXPECT_EQ((*source)->device(), "ci_sink");
  std::vector<float> got;
  // read adds to got, so the loop gathers one second of audio at 48000 Hz. The count of 1000 tries
  // keeps a silent source from hanging the test.
  for (int i = 0; i < 1000 && got.size() < 48000; ++i) (*source)->read(got, 48000, std::chrono::milliseconds(100));
  ASSERT_GE(got.size(), 48000u);
  for (float x : got) ASSERT_EQ(x, 0.0f);
}

// The loopback source logs under the target the log filters know it by.
constexpr const char* kSourceTarget = "Halvora_lib::speaker::windows";

TEST_F(PulseServer, UnknownDeviceFallsBackToTheDefault) {
  // The capture must exist before the source is opened, because the message is logged during open.
  test_support::LogCapture log(kSourceTarget);
  auto source = PulseLoopbackSource::open(std::string("no_such_sink"));
  ASSERT_TRUE(source) << source.message();
  EXPECT_EQ((*source)->device(), "ci_sink");
  EXPECT_EQ(log.text(), "[find_device_by_id] No matching device found for ID: no_such_sink\n");
}

// Nobody reads while the sink plays on: the queue stays at its bound with the newest
// audio, and each batch that pushed older samples out says how many.
TEST_F(PulseServer, UnreadAudioStaysBoundedAndTheLossIsLogged) {
  test_support::LogCapture log(kSourceTarget);
  auto source = PulseLoopbackSource::open(std::nullopt);
  ASSERT_TRUE(source) << source.message();
  const std::string overflow = "Windows buffer overflow - dropped ";
  // At 48000 Hz the queue's 131072 samples fill in about 2.7 s, so a minute of polling leaves
  // ample room for a slow start.
  for (int i = 0; i < 600 && log.text().find(overflow) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string text = log.text();
  // rfind with position 0 matches only at the start, so the overflow message must be the first
  // thing logged.
  ASSERT_EQ(text.rfind(overflow, 0), 0u) << text;
  EXPECT_NE(text.find(" samples\n"), std::string::npos) << text;
  std::vector<float> got;
  // Asks for four times the bound without waiting, so a queue that had grown past its bound would
  // show in the size.
  ASSERT_EQ((*source)->read(got, 4 * SampleQueue::kCapacity, std::chrono::milliseconds(0)), ReadStatus::samples);
  EXPECT_EQ(got.size(), SampleQueue::kCapacity);
}

TEST_F(PulseServer, PlayedSpeechArrivesAsOneUtteranceAtTheSinkRate) {
  // A null device selects the default sink and the second case selects one by id; the differing
  // rates show which sink was really captured.
  struct Case {
    Json device;
    std::string sink;
    std::uint32_t rate;
  } cases[] = {{nullptr, "ci_sink", 48000}, {"ci_sink_44k", "ci_sink_44k", 44100}};
  const double played = speech_seconds();
  for (const auto& c : cases) {
    TestHost fx(audio_options(make_pulse_backend()));
    auto started = fx.call("start_system_audio_capture", {{"vadConfig", nullptr}, {"deviceId", c.device}});
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(fx.wait_for_event("capture-started"));
    EXPECT_EQ(fx.events("capture-started")[0].payload, c.rate);

    // paplay blocks until the file has been played, so it runs beside this thread, which waits for
    // the events.
    std::thread player([&] { EXPECT_TRUE(run_program({"paplay", "-d", c.sink, speech_})); });
    // The result is kept and asserted after the join: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable terminates the process.
    const bool detected = fx.wait_for_event("speech-detected", 1, std::chrono::seconds(60));
    player.join();
    // Let a possible second utterance come in before counting.
    fx.platform->drain_until([] { return false; }, std::chrono::seconds(2));
    ASSERT_TRUE(detected) << c.sink;
    ASSERT_EQ(fx.events("speech-detected").size(), 1u) << c.sink;
    EXPECT_EQ(fx.events("speech-start").size(), 1u) << c.sink;

    const auto wav = testing::base64_decode(fx.events("speech-detected")[0].payload.get<std::string>());
    EXPECT_EQ(testing::le32(wav, 24), c.rate);
    // Offset 40 holds the data size in bytes, at 2 bytes per mono sample: 88200 bytes at 44100 Hz
    // are 1 s.
    const double seconds = testing::le32(wav, 40) / 2.0 / c.rate;
    // The speech plus up to 0.26 s before it and 0.15 s after; espeak's own quiet
    // edges may fall outside the utterance.
    EXPECT_GT(seconds, played * 0.7) << c.sink;
    EXPECT_LT(seconds, played + 1.0) << c.sink;
    std::printf("%s: played %.2f s, delivered %.2f s\n", c.sink.c_str(), played, seconds);
    ASSERT_TRUE(fx.call("stop_system_audio_capture").ok);
  }
}

TEST_F(PulseServer, StopWhileCapturingEndsTheTask) {
  TestHost fx(audio_options(make_pulse_backend()));
  ASSERT_TRUE(fx.call("start_system_audio_capture").ok);
  std::thread player([&] { run_program({"paplay", "-d", "ci_sink", speech_}); });
  ASSERT_TRUE(fx.wait_for_event("speech-start", 1, std::chrono::seconds(60)));
  const auto before = std::chrono::steady_clock::now();
  auto stopped = fx.call("stop_system_audio_capture");
  // The time is printed for information and not asserted.
  const auto took = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(stopped.ok);
  EXPECT_EQ(fx.events("capture-stopped").size(), 1u);
  EXPECT_EQ(fx.call("get_capture_status").value, false);
  player.join();
  fx.platform->drain();
  // The stop came in the middle of an utterance. Even after playback has ended and pending events
  // are drained, the unfinished part must not be delivered as speech.
  EXPECT_TRUE(fx.events("speech-detected").empty());
  std::printf("stop answered after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // A new capture can start at once.
  ASSERT_TRUE(fx.call("start_system_audio_capture").ok);
  ASSERT_TRUE(fx.call("stop_system_audio_capture").ok);
}

TEST_F(PulseServer, UnreachableServerGivesTheErrorTexts) {
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", "unix:/nonexistent/halvora/native", 1);
  {
    // The inner block destroys this host before the variable is restored, so it sees the
    // unreachable address for its whole life.
    TestHost fx(audio_options(make_pulse_backend()));
    auto outs = fx.call("get_output_devices");
    EXPECT_FALSE(outs.ok);
    EXPECT_EQ(outs.error, "Failed to get output devices: Connection refused");
    auto ins = fx.call("get_input_devices");
    EXPECT_EQ(ins.error, "Failed to get input devices: Connection refused");
    // This call reports no error but falls back to 44100, which differs from the 48000 of the
    // default sink and so cannot be mistaken for a real answer.
    EXPECT_EQ(fx.call("get_audio_sample_rate").value, 44100);
    auto started = fx.call("start_system_audio_capture");
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.error, "Failed to connect to the audio server: Connection refused");
    EXPECT_EQ(fx.call("get_capture_status").value, false);
    // Delivers whatever is still pending, so that an event arriving late would be caught by the
    // next check.
    fx.platform->drain();
    EXPECT_TRUE(fx.events("capture-started").empty());
  }
  // The variable belongs to the whole process, and later tests need the real server. The checks
  // above are EXPECTs, which carry on after a failure, so this line is still reached.
  setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
}  // namespace halvora::speaker
