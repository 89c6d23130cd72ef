#pragma once
// The capture task: reads a sample source and runs voice-activity mode or one
// continuous recording over it until the mode ends or the task is aborted.
#include <functional>

#include "speaker/commands/audio_state.hpp"
#include "speaker/commands/vad.hpp"
#include "speaker/pulse/sample_source.hpp"

namespace halvora::speaker {

struct CaptureTaskContext {
  EventSink& sink;
  SampleSource& source;
  VadConfig config;
  std::uint32_t sample_rate;
  ManualStopListeners& manual_stop;
  const Clock& clock;
  std::function<bool()> aborted;
};

enum class CaptureEnd {
  finished,  // the mode ended (a continuous recording was delivered, or the stream ended)
  aborted,   // nothing is emitted after the abort is seen
  failed,    // the source broke down; the source's failure() tells why
};
CaptureEnd run_system_audio_capture(const CaptureTaskContext& context);

}  // namespace halvora::speaker
