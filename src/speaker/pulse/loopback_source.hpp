#pragma once
// System-audio loopback: records the monitor of an output device (sink) on a
// capture thread of its own, mixed to mono at the device's own rate.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/result.hpp"
#include "speaker/pulse/pulse_server.hpp"
#include "speaker/pulse/sample_source.hpp"

struct pa_mainloop;

namespace halvora::speaker {

// The sink to capture: the one named `device_id`, or the default sink when the id is
// absent or names no sink (logged). Fails when there is no sink to fall back to.
Result<PulseSink> choose_sink(const PulseSnapshot& snapshot, const std::optional<std::string>& device_id);

// How long the capture thread tries to get a lost server back before it gives up.
struct ReconnectPolicy {
  int attempts = 3;
  std::chrono::milliseconds pause{500};
  std::chrono::milliseconds timeout{1000};  // per attempt
};

class PulseLoopbackSource final : public SampleSource {
 public:
  // Error texts name the failed step, with the cause after a colon.
  static Result<std::unique_ptr<PulseLoopbackSource>> open(const std::optional<std::string>& device_id,
                                                           ReconnectPolicy reconnect = {});
  // Returns at once: the capture thread waits on nothing that closing cannot interrupt.
  ~PulseLoopbackSource() override;
  PulseLoopbackSource(const PulseLoopbackSource&) = delete;
  PulseLoopbackSource& operator=(const PulseLoopbackSource&) = delete;

  std::uint32_t sample_rate() const override { return rate_; }
  ReadStatus read(std::vector<float>& out, std::size_t max, std::chrono::milliseconds timeout) override;
  std::string failure() const override { return queue_.failure(); }
  const std::string& device() const { return device_; }

  struct Connection;

 private:
  PulseLoopbackSource(std::unique_ptr<Connection> connection, std::uint32_t rate, unsigned channels, std::string device,
                      ReconnectPolicy reconnect);
  void capture_loop();
  // A new connection to the same sink (or the default one, when it is gone).
  Result<std::unique_ptr<Connection>> reconnect();
  // Swaps the connection the thread polls; the closer may wake the one in place.
  void replace_connection(std::unique_ptr<Connection> next);
  // Waits out the reconnect pause; false when the source is closing.
  bool pause_unless_closing(std::chrono::milliseconds pause);

  std::unique_ptr<Connection> connection_;
  std::uint32_t rate_;
  unsigned channels_;
  std::string device_;
  ReconnectPolicy reconnect_;
  SampleQueue queue_;
  std::atomic<bool> shutdown_{false};
  std::mutex wake_mutex_;
  pa_mainloop* wake_loop_ = nullptr;  // the loop the thread is polling, guarded by wake_mutex_
  std::condition_variable closing_;   // with wake_mutex_: ends a reconnect pause
  std::thread thread_;                // last: started once everything above exists
};

}  // namespace halvora::speaker
