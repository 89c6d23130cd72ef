#pragma once
// System-audio loopback: records the monitor of an output device (sink) on a
// capture thread of its own, mixed to mono at the device's own rate.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "shell/result.hpp"
#include "speaker/pulse/pulse_server.hpp"
#include "speaker/pulse/sample_source.hpp"

struct pa_simple;

namespace halvora::speaker {

// The sink to capture: the one named `device_id`, or the default sink when the id is
// absent or names no sink (logged). Fails when there is no sink to fall back to.
Result<PulseSink> choose_sink(const PulseSnapshot& snapshot, const std::optional<std::string>& device_id);

class PulseLoopbackSource final : public SampleSource {
 public:
  // Error texts name the failed step, with the cause after a colon.
  static Result<std::unique_ptr<PulseLoopbackSource>> open(const std::optional<std::string>& device_id);
  ~PulseLoopbackSource() override;
  PulseLoopbackSource(const PulseLoopbackSource&) = delete;
  PulseLoopbackSource& operator=(const PulseLoopbackSource&) = delete;

  std::uint32_t sample_rate() const override { return rate_; }
  ReadStatus read(std::vector<float>& out, std::size_t max, std::chrono::milliseconds timeout) override;
  const std::string& device() const { return device_; }

 private:
  struct SimpleFree {
    void operator()(pa_simple* s) const;
  };
  PulseLoopbackSource(std::unique_ptr<pa_simple, SimpleFree> stream, std::uint32_t rate, unsigned channels,
                      std::string device);
  void capture_loop();

  std::unique_ptr<pa_simple, SimpleFree> stream_;
  std::uint32_t rate_;
  unsigned channels_;
  std::string device_;
  SampleQueue queue_;
  std::atomic<bool> shutdown_{false};
  std::thread thread_;  // last: started once everything above exists
};

}  // namespace halvora::speaker
