#include "speaker/pulse/loopback_source.hpp"

#include <cstring>

#include <pulse/error.h>
#include <pulse/simple.h>

#include "speaker/log.hpp"

namespace halvora::speaker {

Result<PulseSink> choose_sink(const PulseSnapshot& snapshot, const std::optional<std::string>& device_id) {
  if (device_id) {
    for (const auto& s : snapshot.sinks)
      if (s.name == *device_id) return s;
    source_log().error("[find_device_by_id] No matching device found for ID: {}", *device_id);
  }
  for (const auto& s : snapshot.sinks)
    if (!snapshot.default_sink.empty() && s.name == snapshot.default_sink) return s;
  return make_error("no default output device");
}

void PulseLoopbackSource::SimpleFree::operator()(pa_simple* s) const { pa_simple_free(s); }

Result<std::unique_ptr<PulseLoopbackSource>> PulseLoopbackSource::open(const std::optional<std::string>& device_id) {
  auto snapshot = query_pulse_server();
  if (!snapshot) {
    source_log().error("Halvora Audio initialization failed: {}", snapshot.message());
    return make_error("Failed to connect to the audio server: " + snapshot.message());
  }
  auto sink = choose_sink(*snapshot, device_id);
  if (!sink) {
    source_log().error("Halvora Audio initialization failed: {}", sink.message());
    return make_error("Failed to find the output device: " + sink.message());
  }
  if (sink->channels == 0 || sink->channels > PA_CHANNELS_MAX || sink->monitor_source.empty()) {
    source_log().error("Halvora Audio initialization failed: output device {} has no usable monitor", sink->name);
    return make_error("Failed to open the output device: " + sink->name + " has no usable monitor");
  }

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = sink->rate;
  spec.channels = static_cast<std::uint8_t>(sink->channels);
  // Small fragments: without them the server hands over about 2 s at a time.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &spec));
  int err = 0;
  std::unique_ptr<pa_simple, SimpleFree> stream(pa_simple_new(nullptr, "Halvora", PA_STREAM_RECORD,
                                                              sink->monitor_source.c_str(), "System audio capture",
                                                              &spec, nullptr, &attr, &err));
  if (!stream) {
    source_log().error("Halvora Audio initialization failed: {}", pa_strerror(err));
    return make_error("Failed to open the loopback stream of " + sink->name + ": " + pa_strerror(err));
  }
  return std::unique_ptr<PulseLoopbackSource>(
      new PulseLoopbackSource(std::move(stream), sink->rate, sink->channels, sink->name));
}

PulseLoopbackSource::PulseLoopbackSource(std::unique_ptr<pa_simple, SimpleFree> stream, std::uint32_t rate,
                                         unsigned channels, std::string device)
    : stream_(std::move(stream)), rate_(rate), channels_(channels), device_(std::move(device)) {
  thread_ = std::thread([this] { capture_loop(); });
}

PulseLoopbackSource::~PulseLoopbackSource() {
  shutdown_.store(true);
  queue_.close();
  if (thread_.joinable()) thread_.join();
  // The stream goes only after the thread that reads it.
}

ReadStatus PulseLoopbackSource::read(std::vector<float>& out, std::size_t max, std::chrono::milliseconds timeout) {
  return queue_.pop(out, max, timeout);
}

void PulseLoopbackSource::capture_loop() {
  // 10 ms blocks keep the reaction to shutdown short.
  const std::size_t frames = std::max<std::size_t>(rate_ / 100, 1);
  std::vector<float> block(frames * channels_);
  std::vector<float> mono;
  mono.reserve(frames);
  while (!shutdown_.load()) {
    int err = 0;
    if (pa_simple_read(stream_.get(), block.data(), block.size() * sizeof(float), &err) < 0) {
      // The connection is gone; the reader keeps what was queued.
      source_log().error("Halvora Failed to read audio data: {}", pa_strerror(err));
      return;
    }
    mono.clear();
    mix_to_mono(block, channels_, mono);
    if (const auto dropped = queue_.push(mono); dropped > 0)
      source_log().error("Audio buffer overflow - dropped {} samples", dropped);
  }
}

}  // namespace halvora::speaker
