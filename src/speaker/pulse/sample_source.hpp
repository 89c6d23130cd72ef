#pragma once
// A stream of mono float samples at a fixed rate, read by one consumer.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace halvora::speaker {

enum class ReadStatus {
  samples,  // at least one sample was appended
  timeout,  // none arrived in time
  ended,    // the source is closing; nothing more will come
  failed,   // the source broke down for good (failure() says why); nothing more will come
};

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual std::uint32_t sample_rate() const = 0;
  // Waits up to `timeout` for samples and appends at most `max` of them to `out`.
  virtual ReadStatus read(std::vector<float>& out, std::size_t max, std::chrono::milliseconds timeout) = 0;
  // Why reads report `failed`.
  virtual std::string failure() const { return {}; }
};

// Bounded FIFO between a capture thread and the reader; the newest audio stays.
class SampleQueue {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 17;
  explicit SampleQueue(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // Appends a batch; answers how many of the oldest samples were dropped to stay bounded.
  std::size_t push(std::span<const float> samples);
  ReadStatus pop(std::vector<float>& out, std::size_t max, std::chrono::milliseconds timeout);
  // Wakes the reader for good: later reads report the end.
  void close();
  // The producer broke down: once the queued samples are read, reads report `failed`.
  void fail(std::string cause);
  std::string failure() const;
  std::size_t size() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<float> samples_;
  bool closed_ = false;
  bool failed_ = false;
  std::string failure_;
};

// Averages interleaved frames of `channels` channels into mono samples.
void mix_to_mono(std::span<const float> interleaved, unsigned channels, std::vector<float>& out);

// The byte pieces of an interleaved float stream as mono samples: the bytes of a frame
// split between two pieces wait for the next piece; reset() drops them.
class MonoFrames {
 public:
  explicit MonoFrames(unsigned channels) : channels_(channels) {}
  // Appends the samples of every frame completed by `bytes`.
  void add(std::span<const std::uint8_t> bytes, std::vector<float>& mono);
  void reset() { pending_.clear(); }

 private:
  unsigned channels_;
  std::vector<std::uint8_t> pending_;
  std::vector<float> frames_;
};

}  // namespace halvora::speaker
