/*
 * Drives the audio commands through the test host, with a backend whose devices, errors and
 * samples each test sets. A start opens a source on the backend, the test pushes samples into that
 * source's queue, and the results are read back as events delivered to the page. Three pieces of
 * state are checked separately: the stored configuration, the capture flag and the slot that holds
 * the running or starting capture. Each successful open replaces the backend's queue and release
 * flag, so a test takes them after its start has answered.
 */
#include <condition_variable>
#include <future>

#include <gtest/gtest.h>

#include "speaker/audio_host.hpp"
#include "speaker/fakes.hpp"

namespace halvora::speaker {
namespace {

using testing::audio_options;
using testing::TestHost;

// A loopback whose samples the test pushes; tells when it has been released, and counts the
// reads that found nothing queued (the reader had used up everything read before).
class QueueSource final : public SampleSource {
 public:
  QueueSource(std::uint32_t rate, std::shared_ptr<SampleQueue> queue, std::shared_ptr<std::atomic<bool>> released,
              std::shared_ptr<std::atomic<int>> empty_reads)
      : rate_(rate), queue_(std::move(queue)), released_(std::move(released)), empty_reads_(std::move(empty_reads)) {}
  // The queue and the flag are shared with the backend, so a test can still look at them after the
  // capture has destroyed its source.
  ~QueueSource() override {
    queue_->close();
    released_->store(true);
  }
  std::uint32_t sample_rate() const override { return rate_; }
  ReadStatus read(std::vector<float>& out, std::size_t max, std::chrono::milliseconds timeout) override {
    // Counted before the pop, which may wait: a reader that is already waiting on an empty queue
    // has been counted once, and the next rise means that it came back.
    if (queue_->size() == 0) ++*empty_reads_;
    return queue_->pop(out, max, timeout);
  }
  std::string failure() const override { return queue_->failure(); }

 private:
  std::uint32_t rate_;
  std::shared_ptr<SampleQueue> queue_;
  std::shared_ptr<std::atomic<bool>> released_;
  std::shared_ptr<std::atomic<int>> empty_reads_;
};

// A start can be parked inside the open: set hold_open, wait until the open is under way, act,
// then release it. The mutex guards the open itself; tests set the plain fields between starts,
// when no open is reading them.
class FakeBackend final : public AudioBackend {
 public:
  Result<std::unique_ptr<SampleSource>> open_loopback(const std::optional<std::string>& device_id) override {
    std::unique_lock lock(mutex);
    // Recorded before the wait and the error check, so an open that fails still shows which device
    // was asked for.
    opened.push_back(device_id);
    ++waiting;
    cv.notify_all();
    // Waiting gives up the mutex, which is what lets release_open() and wait_until_opening() get
    // in while the open is held.
    cv.wait(lock, [&] { return !hold_open; });
    --waiting;
    // A failed open leaves the queue and flag of the previous source in place.
    if (open_error) return make_error(*open_error);
    queue = std::make_shared<SampleQueue>();
    released = std::make_shared<std::atomic<bool>>(false);
    return std::unique_ptr<SampleSource>(std::make_unique<QueueSource>(rate, queue, released, empty_reads));
  }
  Result<std::vector<AudioDevice>> output_devices() override { return outputs; }
  Result<std::vector<AudioDevice>> input_devices() override { return inputs; }
  Result<std::uint32_t> default_output_rate() override { return output_rate; }
  Status open_sound_settings() override { return settings; }

  void release_open() {
    std::lock_guard lock(mutex);
    hold_open = false;
    cv.notify_all();
  }
  // Set hold_open before the start; otherwise the open may come and go before this looks, and the
  // wait would not end.
  void wait_until_opening() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return waiting > 0; });
  }
  std::optional<std::string> last_device() {
    std::lock_guard lock(mutex);
    // Needs at least one earlier open, since back() on an empty vector is undefined.
    return opened.back();
  }

  std::mutex mutex;
  std::condition_variable cv;
  bool hold_open = false;
  int waiting = 0;
  std::vector<std::optional<std::string>> opened;
  std::optional<std::string> open_error;
  std::uint32_t rate = 16000;
  std::shared_ptr<SampleQueue> queue;
  std::shared_ptr<std::atomic<bool>> released;
  // One counter for all sources of this backend. It is never reset, so a test compares it with a
  // value read earlier.
  std::shared_ptr<std::atomic<int>> empty_reads = std::make_shared<std::atomic<int>>(0);
  Result<std::vector<AudioDevice>> outputs = std::vector<AudioDevice>{};
  Result<std::vector<AudioDevice>> inputs = std::vector<AudioDevice>{};
  Result<std::uint32_t> output_rate = 48000u;
  Status settings = ok();
};

class AudioCommands : public ::testing::Test {
 protected:
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  // Declared after the backend because its initializer passes the backend on; members are
  // initialized in order of declaration.
  TestHost fx{audio_options(backend)};

  shell::Answer start(Json args = Json::object()) { return fx.call("start_system_audio_capture", std::move(args)); }
  shell::Answer stop() { return fx.call("stop_system_audio_capture"); }
  // A start on its own thread, which may wait inside the open while the test thread
  // keeps serving the loop.
  std::future<shell::Answer> start_elsewhere() {
    // Calls the body directly instead of through the host's call, so nothing here serves the loop
    // and the caller has to drain to see events. The future's destructor waits for the thread, so
    // a held open must be released before it goes out of scope.
    return std::async(std::launch::async, [this] {
      auto answer = std::make_shared<std::promise<shell::Answer>>();
      shell::Invoke inv;
      inv.name = "start_system_audio_capture";
      inv.responder = shell::Responder([answer](shell::Answer a) { answer->set_value(std::move(a)); });
      shell::App a = fx.app;
      fx.commands().find(inv.name)->body(inv, a);
      return answer->get_future().get();
    });
  }
  // Asks for the flag through the command. It can differ from the slot: after a recording ends by
  // itself the flag is still set while the slot is already free.
  bool capturing() { return fx.call("get_capture_status").value.get<bool>(); }
  bool slot_empty() {
    auto& slot = *fx.app.state<AudioState>().task;
    std::lock_guard lock(slot.mutex);
    // A start that is still opening its device has no task yet but already occupies the slot
    // through the starting mark, so both must be clear.
    return !slot.task && !slot.starting;
  }
};

Json config_json(const VadConfig& c) { return to_json(c); }

TEST_F(AudioCommands, VadConfigReadAndUpdate) {
  auto got = fx.call("get_vad_config");
  ASSERT_TRUE(got.ok);
  // Comparing the dumped text also pins the order of the fields and the number format, not just
  // the values.
  EXPECT_EQ(got.value.dump(), to_json(VadConfig{}).dump());

  VadConfig changed;
  changed.hop_size = 512;
  changed.sensitivity_rms = 1.0f;
  EXPECT_TRUE(fx.call("update_vad_config", {{"config", config_json(changed)}}).ok);
  EXPECT_EQ(fx.call("get_vad_config").value.dump(), to_json(changed).dump());

  VadConfig bad = changed;
  // One second over the limit of 3600. The refusal must leave the configuration accepted before it
  // in place, which the last read checks.
  bad.max_recording_duration_secs = 3601;
  auto refused = fx.call("update_vad_config", {{"config", config_json(bad)}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Invalid max_recording_duration_secs: must be <= 3600 (1 hour)");
  EXPECT_EQ(fx.call("get_vad_config").value.dump(), to_json(changed).dump());

  // A configuration has to be complete: a missing field is an argument error and is not filled in
  // from a default.
  Json missing = config_json(changed);
  missing.erase("pre_speech_chunks");
  auto arg_error = fx.call("update_vad_config", {{"config", missing}});
  EXPECT_FALSE(arg_error.ok);
  EXPECT_EQ(arg_error.error,
            "invalid args `config` for command `update_vad_config`: missing field `pre_speech_chunks`");
}

TEST_F(AudioCommands, StartDeliversUtterancesAndStopEndsTheCapture) {
  EXPECT_FALSE(capturing());
  auto started = start({{"vadConfig", nullptr}, {"deviceId", nullptr}});
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_TRUE(started.value.is_null());
  EXPECT_EQ(backend->last_device(), std::nullopt);
  ASSERT_TRUE(fx.wait_for_event("capture-started"));
  EXPECT_EQ(fx.events("capture-started")[0].payload, 16000);
  EXPECT_TRUE(capturing());

  // Blocks of 1024 samples: 20 silent, 10 loud, then 45 silent so that the utterance is closed
  // while the capture goes on.
  std::vector<float> audio(20 * 1024, 0.0f);
  audio.insert(audio.end(), 10 * 1024, 0.1f);
  audio.insert(audio.end(), 45 * 1024, 0.0f);
  backend->queue->push(audio);
  ASSERT_TRUE(fx.wait_for_event("speech-detected"));
  const auto wav = testing::base64_decode(fx.events("speech-detected")[0].payload.get<std::string>());
  // In the WAV header, offset 24 holds the sample rate and offset 40 the size of the data in
  // bytes, halved here because a sample takes two bytes.
  EXPECT_EQ(testing::le32(wav, 24), 16000u);
  // 22 * 1024 + 2400 makes 24928 samples out of the 76800 pushed, so much of the surrounding
  // silence is cut but some stays around the speech.
  EXPECT_EQ(testing::le32(wav, 40) / 2, 22u * 1024 + 2400);

  auto stopped = stop();
  EXPECT_TRUE(stopped.ok);
  EXPECT_EQ(fx.events("capture-stopped").size(), 1u);
  EXPECT_FALSE(capturing());
  EXPECT_TRUE(slot_empty());
  // The source may be released a little after the stop has answered, so this waits instead of
  // checking once.
  EXPECT_TRUE(fx.platform->drain_until([&] { return backend->released->load(); }));
  const auto names = testing::event_names(fx);
  EXPECT_EQ(std::count(names.begin(), names.end(), "speech-start"), 1);
}

TEST_F(AudioCommands, DeviceIdSelection) {
  // Missing, null and lowercase "default" all reach the backend as no device. The match is
  // case-sensitive, so "Default" is passed on as a device id.
  struct Case {
    Json args;
    std::optional<std::string> device;
  } cases[] = {
      {Json::object(), std::nullopt},
      {{{"deviceId", nullptr}}, std::nullopt},
      {{{"deviceId", ""}}, std::nullopt},
      {{{"deviceId", "default"}}, std::nullopt},
      {{{"deviceId", "Default"}}, std::string("Default")},
      {{{"deviceId", "alsa_output.pci.analog-stereo"}}, std::string("alsa_output.pci.analog-stereo")},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(start(c.args).ok) << c.args.dump();
    EXPECT_EQ(backend->last_device(), c.device) << c.args.dump();
    // Without this the next case would be refused as already running.
    ASSERT_TRUE(stop().ok);
  }
  auto wrong_type = start({{"deviceId", 5}});
  EXPECT_FALSE(wrong_type.ok);
  // Searching from position 0 makes this a prefix check; the wording after the colon is left open.
  EXPECT_EQ(wrong_type.error.rfind("invalid args `deviceId` for command `start_system_audio_capture`: ", 0), 0u)
      << wrong_type.error;
}

TEST_F(AudioCommands, SecondStartIsRefusedAndKeepsTheConfiguration) {
  ASSERT_TRUE(start().ok);
  VadConfig other;
  // Differs from the default, so the read below would show it if the refused start had stored what
  // it brought.
  other.hop_size = 256;
  auto second = start({{"vadConfig", config_json(other)}});
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.error, "Capture already running");
  EXPECT_EQ(fx.call("get_vad_config").value.dump(), to_json(VadConfig{}).dump());
  ASSERT_TRUE(stop().ok);
}

TEST_F(AudioCommands, OverlappingStartsCannotBothSucceed) {
  backend->hold_open = true;
  auto first = start_elsewhere();
  backend->wait_until_opening();
  // The first start has no task yet, so its claim on the slot must refuse this one. Were it let
  // through to the open, it would wait there too and the test would hang.
  auto second = start();
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.error, "Capture already running");
  backend->release_open();
  auto first_answer = first.get();
  EXPECT_TRUE(first_answer.ok) << first_answer.error;
  // The first start ran outside the host's call, so its capture-started may still be queued here.
  fx.platform->drain();
  EXPECT_EQ(fx.events("capture-started").size(), 1u);
  ASSERT_TRUE(stop().ok);
  EXPECT_TRUE(fx.platform->drain_until([&] { return backend->released->load(); }));
}

// The page presses stop while its start is still opening the device: once the stop has
// answered, nothing may go on capturing.
TEST_F(AudioCommands, StopDuringAStartLeavesNothingRunning) {
  backend->hold_open = true;
  auto first = start_elsewhere();
  backend->wait_until_opening();
  // The open is still held at this point, so the stop has to answer without waiting for the start
  // to finish.
  ASSERT_TRUE(stop().ok);
  backend->release_open();
  auto started = first.get();
  // The start that was overtaken answers with success, not an error, yet emits no capture-started
  // and leaves the slot empty.
  EXPECT_TRUE(started.ok) << started.error;
  fx.platform->drain();
  EXPECT_TRUE(slot_empty());
  EXPECT_FALSE(capturing());
  EXPECT_TRUE(fx.events("capture-started").empty());
  // The device did get opened after the stop, so the source it produced has to be let go again.
  EXPECT_TRUE(fx.platform->drain_until([&] { return backend->released->load(); }));
  ASSERT_TRUE(start().ok);  // the next start is not refused
  ASSERT_TRUE(stop().ok);
}

TEST_F(AudioCommands, FailedStartsEmitNothingAndFreeTheSlot) {
  // The rates lie outside the accepted 8000 to 96000 Hz, with 7999 just under the lower bound. The
  // cases with a bad configuration use a valid rate, so the error can come from the configuration
  // alone.
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::optional<std::string> open_error;
    Json args;
    std::string error;
  } cases[] = {
      {"rate too high", 192000, std::nullopt, Json::object(), "Invalid sample rate: 192000. Expected 8000-96000 Hz"},
      {"rate too low", 7999, std::nullopt, Json::object(), "Invalid sample rate: 7999. Expected 8000-96000 Hz"},
      {"device cannot be opened", 48000, std::string("Failed to connect to the audio server: Connection refused"),
       Json::object(), "Failed to connect to the audio server: Connection refused"},
      {"sensitivity out of range",
       48000,
       std::nullopt,
       {{"vadConfig",
         [] {
           VadConfig c;
           c.sensitivity_rms = 1.5f;
           return to_json(c);
         }()}},
       "Invalid sensitivity_rms: must be 0.0-1.0"},
      {"zero hop size",
       48000,
       std::nullopt,
       {{"vadConfig",
         [] {
           VadConfig c;
           c.hop_size = 0;
           return to_json(c);
         }()}},
       "Invalid hop_size: must be at least 1"},
      {"recording too long",
       48000,
       std::nullopt,
       {{"vadConfig",
         [] {
           VadConfig c;
           c.max_recording_duration_secs = 100000;
           return to_json(c);
         }()}},
       "Invalid max_recording_duration_secs: must be <= 3600 (1 hour)"},
  };
  for (const auto& c : cases) {
    backend->rate = c.rate;
    backend->open_error = c.open_error;
    auto answer = start(c.args);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.error, c.error) << c.name;
    // A slot left claimed would also spoil the following case, which would get the already-running
    // error instead of its own.
    EXPECT_TRUE(slot_empty()) << c.name;
    EXPECT_FALSE(capturing()) << c.name;
  }
  fx.platform->drain();
  EXPECT_TRUE(fx.events("capture-started").empty());
  // The configurations sent so far were all invalid, and none of them may have replaced the stored
  // default.
  EXPECT_EQ(fx.call("get_vad_config").value.dump(), to_json(VadConfig{}).dump());

  // A start that fails at the rate check has already stored the configuration it was given.
  backend->rate = 192000;
  backend->open_error.reset();
  VadConfig given;
  given.silence_chunks = 30;
  EXPECT_FALSE(start({{"vadConfig", to_json(given)}}).ok);
  EXPECT_EQ(fx.call("get_vad_config").value.dump(), to_json(given).dump());

  // A valid rate after the failures shows that the slot still works and that the event carries the
  // source's own rate.
  backend->rate = 44100;
  ASSERT_TRUE(start().ok);
  ASSERT_TRUE(fx.wait_for_event("capture-started"));
  EXPECT_EQ(fx.events("capture-started")[0].payload, 44100);
  ASSERT_TRUE(stop().ok);
}

TEST_F(AudioCommands, ContinuousRecordingEndsByManualStopAndFreesTheSlot) {
  VadConfig c;
  // Turning voice activity off selects the continuous recording, whose start event carries the
  // maximum length, here 60 seconds.
  c.enabled = false;
  c.max_recording_duration_secs = 60;
  ASSERT_TRUE(start({{"vadConfig", to_json(c)}}).ok);
  ASSERT_TRUE(fx.wait_for_event("continuous-recording-start"));
  EXPECT_EQ(fx.events("continuous-recording-start")[0].payload, 60);
  // 40000 samples at 16000 Hz are 2.5 seconds: two progress events for the full seconds, then a
  // remaining half second that no event announces.
  backend->queue->push(std::vector<float>(40000, 0.05f));
  // Read after the push, so that a later rise tells of a reader that returned once the samples
  // were used up.
  const int empty_before = backend->empty_reads->load();
  ASSERT_TRUE(fx.wait_for_event("recording-progress", 2));
  // Wait until all samples are recorded (the reader came back to an empty queue), so the
  // delivered length is known.
  ASSERT_TRUE(fx.platform->drain_until([&] { return backend->empty_reads->load() > empty_before; }));
  EXPECT_TRUE(fx.call("manual_stop_continuous").ok);
  ASSERT_TRUE(fx.wait_for_event("continuous-recording-stopped"));
  const auto wav = testing::base64_decode(fx.events("speech-detected").at(0).payload.get<std::string>());
  // Two bytes per sample, so the data size is 80000 bytes and no sample at either end is lost.
  EXPECT_EQ(testing::le32(wav, 40) / 2, 40000u);
  EXPECT_EQ(fx.events("manual-stop-continuous").size(), 1u);

  // The task emptied the slot itself; the flag stays until a stop.
  EXPECT_TRUE(fx.platform->drain_until([&] { return slot_empty(); }));
  EXPECT_TRUE(capturing());
  ASSERT_TRUE(start().ok);  // no stop needed in between
  ASSERT_TRUE(stop().ok);
}

// The recording listens to the event itself, so a page that sends it ends the recording as
// the command does.
TEST_F(AudioCommands, ContinuousRecordingEndsByTheStopEventFromEitherSide) {
  // Both ways must end the recording alike. The page may emit because the host's grant for "main"
  // includes it.
  const std::vector<std::pair<const char*, std::function<shell::Answer()>>> senders = {
      {"the command", [&] { return fx.call("manual_stop_continuous"); }},
      {"a page", [&] { return fx.call("plugin:event|emit", {{"event", "manual-stop-continuous"}}); }},
  };
  for (const auto& [who, send] : senders) {
    SCOPED_TRACE(who);
    // Events pile up across the turns, so each turn waits for one more than it found: the second
    // finds 1 stopped event and waits for 2.
    const std::size_t stopped = fx.events("continuous-recording-stopped").size();
    const std::size_t detected = fx.events("speech-detected").size();
    VadConfig c;
    c.enabled = false;
    ASSERT_TRUE(start({{"vadConfig", to_json(c)}}).ok);
    ASSERT_TRUE(fx.wait_for_event("continuous-recording-start", stopped + 1));
    const std::size_t progress = fx.events("recording-progress").size();
    // One second at the source's rate: its progress event comes with the last sample.
    backend->queue->push(std::vector<float>(backend->rate, 0.05f));
    ASSERT_TRUE(fx.wait_for_event("recording-progress", progress + 1));
    ASSERT_TRUE(send().ok);
    ASSERT_TRUE(fx.wait_for_event("continuous-recording-stopped", stopped + 1));
    const auto wav = testing::base64_decode(fx.events("speech-detected").at(detected).payload.get<std::string>());
    // Exactly the second that was pushed: 16000 samples, or 32000 bytes of data.
    EXPECT_EQ(testing::le32(wav, 40) / 2, backend->rate);
    // The task frees the slot after its last event, possibly later than the page hears it, and the
    // next start would be refused until then.
    ASSERT_TRUE(fx.platform->drain_until([&] { return slot_empty(); }));
  }
  // A voice-activity capture does not hear it: it goes on until it is stopped.
  ASSERT_TRUE(start({{"vadConfig", to_json(VadConfig{})}}).ok);
  ASSERT_TRUE(fx.call("plugin:event|emit", {{"event", "manual-stop-continuous"}}).ok);
  fx.platform->drain();
  EXPECT_FALSE(slot_empty());
  ASSERT_TRUE(stop().ok);
  // One stopped event per sender, so the voice-activity capture added none, neither on the page's
  // event nor on its own stop.
  EXPECT_EQ(fx.events("continuous-recording-stopped").size(), senders.size());
}

TEST_F(AudioCommands, BrokenSourceEndsTheCaptureAndTellsThePage) {
  for (bool voice_activity : {true, false}) {
    SCOPED_TRACE(voice_activity ? "voice activity" : "continuous");
    VadConfig c;
    c.enabled = voice_activity;
    const std::size_t errors = fx.events("audio-capture-error").size();
    ASSERT_TRUE(start({{"vadConfig", to_json(c)}}).ok);
    ASSERT_TRUE(capturing());
    backend->queue->push(std::vector<float>(4000, 0.05f));
    // Failing after the push leaves the 4000 samples queued ahead of the error, and the continuous
    // turn expects to get them all.
    backend->queue->fail("Connection terminated");
    ASSERT_TRUE(fx.wait_for_event("audio-capture-error", errors + 1));
    EXPECT_EQ(fx.events("audio-capture-error").back().payload,
              (Json{{"message", "System audio capture failed: Connection terminated"}}));
    // Over before the page hears of it: flag clear, slot free, source released.
    EXPECT_FALSE(capturing());
    EXPECT_TRUE(slot_empty());
    EXPECT_TRUE(backend->released->load());
    // This event belongs to the stop command; a breakdown is announced by the error event instead.
    EXPECT_TRUE(fx.events("capture-stopped").empty());
    if (!voice_activity) {
      // The recording made before the breakdown is delivered.
      const auto wav = testing::base64_decode(fx.events("speech-detected").at(0).payload.get<std::string>());
      // Voice activity runs first and is not expected to deliver an utterance from a quarter
      // second of sound, so index 0 is the continuous recording.
      EXPECT_EQ(testing::le32(wav, 40) / 2, 4000u);
      EXPECT_EQ(fx.events("continuous-recording-stopped").size(), 1u);
    }
  }
  ASSERT_TRUE(start().ok);  // a new capture starts at once
  EXPECT_TRUE(capturing());
  ASSERT_TRUE(stop().ok);
}

TEST_F(AudioCommands, StopWithNothingRunningStillAnswers) {
  auto answer = stop();
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  // Stop emits its event even with nothing to stop, so a page can rely on hearing it after
  // pressing stop.
  EXPECT_EQ(fx.events("capture-stopped").size(), 1u);
  EXPECT_TRUE(fx.call("manual_stop_continuous").ok);
}

TEST_F(AudioCommands, StartThenStopAtOnceDeliversNothing) {
  ASSERT_TRUE(start().ok);
  // Kept by the test so that it can push after the stop, when the capture may already have closed
  // the queue.
  auto queue = backend->queue;
  ASSERT_TRUE(stop().ok);
  // The same loud and closing silent stretch that yields an utterance in the delivery test, so
  // silence here is due to the stop.
  std::vector<float> audio(10 * 1024, 0.1f);
  audio.insert(audio.end(), 45 * 1024, 0.0f);
  queue->push(audio);
  // Once the source is gone nothing can read the samples any more, and the drain after it brings
  // out events still queued.
  EXPECT_TRUE(fx.platform->drain_until([&] { return backend->released->load(); }));
  fx.platform->drain();
  EXPECT_TRUE(fx.events("speech-detected").empty());
}

TEST_F(AudioCommands, DevicesRateAndAccess) {
  backend->outputs = std::vector<AudioDevice>{{"sink_a", "Speakers", true}, {"sink_b", "Headset", false}};
  auto outs = fx.call("get_output_devices");
  ASSERT_TRUE(outs.ok);
  EXPECT_EQ(
      outs.value.dump(),
      R"([{"id":"sink_a","name":"Speakers","is_default":true},{"id":"sink_b","name":"Headset","is_default":false}])");
  EXPECT_EQ(fx.call("get_input_devices").value, Json::array());

  // Device errors come back with a prefix naming the list that failed, followed by the backend's
  // own text.
  backend->inputs = make_error("Connection refused");
  auto ins = fx.call("get_input_devices");
  EXPECT_FALSE(ins.ok);
  EXPECT_EQ(ins.error, "Failed to get input devices: Connection refused");
  backend->outputs = make_error("Connection refused");
  EXPECT_EQ(fx.call("get_output_devices").error, "Failed to get output devices: Connection refused");

  EXPECT_EQ(fx.call("get_audio_sample_rate").value, 48000);
  backend->output_rate = make_error("Connection refused");
  // When the backend cannot tell the rate, the command answers 44100 instead of an error, unlike
  // the device lists.
  EXPECT_EQ(fx.call("get_audio_sample_rate").value, 44100);

  EXPECT_EQ(fx.call("check_system_audio_access").value, true);
  EXPECT_TRUE(fx.call("request_system_audio_access").ok);
  // This error reaches the page word for word, without a prefix.
  backend->settings = make_error("no sound settings program found (tried pavucontrol)");
  auto refused = fx.call("request_system_audio_access");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "no sound settings program found (tried pavucontrol)");
}

}  // namespace
}  // namespace halvora::speaker
