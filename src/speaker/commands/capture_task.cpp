#include "speaker/commands/capture_task.hpp"

#include "speaker/log.hpp"

namespace halvora::speaker {
namespace {

using namespace std::chrono_literals;
// How long one wait for samples may last; bounds the reaction to an abort or a stop request.
constexpr auto kPollInterval = 10ms;
constexpr std::size_t kBatch = 4096;

CaptureEnd run_vad_capture(const CaptureTaskContext& ctx) {
  VadDetector detector(ctx.config, ctx.sample_rate, ctx.sink);
  std::vector<float> batch;
  batch.reserve(kBatch);
  for (;;) {
    if (ctx.aborted()) return CaptureEnd::aborted;
    batch.clear();
    const auto status = ctx.source.read(batch, kBatch, kPollInterval);
    if (ctx.aborted()) return CaptureEnd::aborted;
    // An utterance in progress is dropped.
    if (status == ReadStatus::ended) return CaptureEnd::finished;
    if (status == ReadStatus::failed) return CaptureEnd::failed;
    if (status == ReadStatus::samples) detector.feed(batch);
  }
}

// Registers a stop flag for the life of one recording.
class StopRegistration {
 public:
  StopRegistration(ManualStopListeners& listeners, ManualStopListeners::Flag flag)
      : listeners_(listeners), id_(listeners.add(std::move(flag))) {}
  ~StopRegistration() { listeners_.remove(id_); }
  StopRegistration(const StopRegistration&) = delete;
  StopRegistration& operator=(const StopRegistration&) = delete;

 private:
  ManualStopListeners& listeners_;
  std::uint64_t id_;
};

CaptureEnd run_continuous_capture(const CaptureTaskContext& ctx) {
  ContinuousRecorder recorder(ctx.config, ctx.sample_rate, ctx.sink, ctx.clock.now());
  auto stop_requested = std::make_shared<std::atomic<bool>>(false);
  bool failed = false;
  {
    StopRegistration registration(ctx.manual_stop, stop_requested);
    recorder.announce();
    std::vector<float> batch;
    batch.reserve(kBatch);
    bool recording = true;
    while (recording) {
      if (stop_requested->load(std::memory_order_relaxed)) break;
      batch.clear();
      const auto status = ctx.source.read(batch, kBatch, kPollInterval);
      if (ctx.aborted()) return CaptureEnd::aborted;
      if (status == ReadStatus::timeout) continue;
      if (status == ReadStatus::failed) {
        // What was recorded before the breakdown is still delivered.
        failed = true;
        break;
      }
      if (status == ReadStatus::ended) {
        commands_log().warn("Audio stream ended unexpectedly");
        break;
      }
      const auto now = ctx.clock.now();
      for (float x : batch) {
        // A sample that arrives after the stop request is not recorded.
        if (stop_requested->load(std::memory_order_relaxed) || !recorder.add(x, now)) {
          recording = false;
          break;
        }
      }
    }
  }
  recorder.finish();
  return failed ? CaptureEnd::failed : CaptureEnd::finished;
}

}  // namespace

CaptureEnd run_system_audio_capture(const CaptureTaskContext& ctx) {
  return ctx.config.enabled ? run_vad_capture(ctx) : run_continuous_capture(ctx);
}

}  // namespace halvora::speaker
