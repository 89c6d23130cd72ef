// The sound server misbehaving under a capture: a suspended sink, a server that stops
// answering, a server that dies. These disturb the server of scripts/with-pulse.sh, so
// they run only where each case has a server of its own (CTest sets
// HALVORA_PULSE_DISTURB=1 there) and skip elsewhere.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "shell/log.hpp"
#include "speaker/audio_host.hpp"
#include "speaker/commands/audio_state.hpp"
#include "speaker/pulse/loopback_source.hpp"

namespace halvora::speaker {
namespace {

using namespace std::chrono_literals;
using testing::audio_options;
using testing::TestHost;

int pactl(const std::string& args) { return std::system(("pactl " + args + " >/dev/null 2>&1").c_str()); }

// with-pulse.sh keeps the server's pid file beside its socket.
pid_t server_pid() {
  std::string server = std::getenv("PULSE_SERVER");
  if (server.starts_with("unix:")) server = server.substr(5);
  std::ifstream in(std::filesystem::path(server).parent_path() / "pid");
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// As in the program, the log goes to standard error, where these tests read it.
class LogToStandardError : public ::testing::Environment {
 public:
  void SetUp() override { shell::log_to_standard_error(); }
};
[[maybe_unused]] auto* const log_environment = ::testing::AddGlobalTestEnvironment(new LogToStandardError);

class PulseServerTrouble : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("PULSE_SERVER") || !std::getenv("HALVORA_PULSE_DISTURB"))
      GTEST_SKIP() << "needs scripts/with-pulse.sh and HALVORA_PULSE_DISTURB=1";
  }
};

TEST_F(PulseServerTrouble, ClosingASourceOnASuspendedSinkReturnsPromptly) {
  auto source = PulseLoopbackSource::open(std::string("ci_sink_44k"));
  ASSERT_TRUE(source) << source.message();
  std::vector<float> got;
  for (int i = 0; i < 100 && got.empty(); ++i) (*source)->read(got, 4096, 100ms);
  ASSERT_FALSE(got.empty());

  ASSERT_EQ(pactl("suspend-sink ci_sink_44k 1"), 0);
  // Wait until the sink really delivers nothing.
  int quiet = 0;
  for (int i = 0; i < 100 && quiet < 5; ++i) {
    got.clear();
    quiet = (*source)->read(got, 4096, 100ms) == ReadStatus::timeout ? quiet + 1 : 0;
  }
  EXPECT_EQ(quiet, 5);

  auto closed = std::async(std::launch::async, [s = std::move(*source)]() mutable { s.reset(); });
  // A close is bounded at 3 s; a hang is what this catches.
  const bool prompt = closed.wait_for(3s) == std::future_status::ready;
  ASSERT_EQ(pactl("suspend-sink ci_sink_44k 0"), 0);  // frees a hung close, so the test can end
  closed.wait();
  EXPECT_TRUE(prompt) << "closing waited for the suspended sink";
}

std::string command_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buf[4096];
  while (out && std::fgets(buf, sizeof buf, out.get())) text += buf;
  return text;
}

// The output device goes away under the capture: samples keep coming, from the default
// device (the server moves the stream, or the source reconnects), at the starting rate.
TEST_F(PulseServerTrouble, RemovedSinkIsReplacedByTheDefault) {
  auto source = PulseLoopbackSource::open(std::string("ci_sink_44k"));
  ASSERT_TRUE(source) << source.message();
  ASSERT_EQ((*source)->sample_rate(), 44100u);
  std::vector<float> got;
  for (int i = 0; i < 100 && got.empty(); ++i) (*source)->read(got, 4096, 100ms);
  ASSERT_FALSE(got.empty());
  const std::string module = command_output("pactl list short modules | grep 'sink_name=ci_sink_44k' | cut -f1");
  ASSERT_FALSE(module.empty());
  ASSERT_EQ(pactl("unload-module " + module), 0);
  // What was queued before the removal is at most 3 s; the rest comes over the new stream.
  got.clear();
  ReadStatus status = ReadStatus::timeout;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && got.size() < 5 * 44100 && status != ReadStatus::failed)
    status = (*source)->read(got, 44100, 100ms);
  EXPECT_NE(status, ReadStatus::failed) << (*source)->failure();
  EXPECT_GE(got.size(), 5u * 44100);
}

TEST_F(PulseServerTrouble, ServerThatDoesNotAnswerTimesTheStartOut) {
  const pid_t pid = server_pid();
  ASSERT_GT(pid, 0);
  TestHost fx(audio_options(make_pulse_backend()));
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ::testing::internal::CaptureStderr();
  auto started = fx.call("start_system_audio_capture");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::kill(pid, SIGCONT);
  EXPECT_FALSE(started.ok);
  EXPECT_EQ(started.error, "Failed to connect to the audio server: timed out waiting for the sound server");
  EXPECT_NE(log.find("Halvora Audio initialization timeout"), std::string::npos) << log;
  EXPECT_EQ(fx.call("get_capture_status").value, false);
}

// Last: the server does not come back.
TEST_F(PulseServerTrouble, KilledServerEndsTheCaptureAndTellsThePage) {
  const pid_t pid = server_pid();
  ASSERT_GT(pid, 0);
  TestHost fx(audio_options(make_pulse_backend()));
  ASSERT_TRUE(fx.call("start_system_audio_capture").ok);
  ASSERT_TRUE(fx.wait_for_event("capture-started"));
  EXPECT_EQ(fx.call("get_capture_status").value, true);

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(fx.wait_for_event("audio-capture-error", 1, 30s));
  const Json payload = fx.events("audio-capture-error")[0].payload;
  ASSERT_TRUE(payload.contains("message")) << payload.dump();
  EXPECT_TRUE(payload["message"].get<std::string>().starts_with("System audio capture failed: ")) << payload.dump();
  EXPECT_EQ(fx.call("get_capture_status").value, false);
  auto& slot = *fx.app.state<AudioState>().task;
  {
    std::lock_guard lock(slot.mutex);
    EXPECT_FALSE(slot.task || slot.starting);
  }
  // With the server gone a start answers its own error; nothing is left running.
  auto again = fx.call("start_system_audio_capture");
  EXPECT_FALSE(again.ok);
  EXPECT_TRUE(again.error.starts_with("Failed to connect to the audio server: ")) << again.error;
}

}  // namespace
}  // namespace halvora::speaker
