/*
 * Carries float samples from a producer to a reader on another thread, and turns raw interleaved
 * bytes into mono samples. The queue's state is guarded by one mutex, and the reader sleeps on the
 * condition variable until samples, a failure or the close arrive. MonoFrames joins split frames
 * and passes the whole ones to mix_to_mono.
 */
#include "speaker/pulse/sample_source.hpp"

#include <algorithm>
#include <cstring>

namespace halvora::speaker {

std::size_t SampleQueue::push(std::span<const float> samples) {
  std::size_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return 0;
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    if (samples_.size() > capacity_) {
      dropped = samples_.size() - capacity_;
      // With a capacity of 4, 3 samples queued and a batch of 3, the size reaches 6 and the 2
      // oldest go.
      samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
  }
  // Notified after the lock is released, so the woken reader can take it at once.
  cv_.notify_one();
  return dropped;
}

ReadStatus SampleQueue::pop(std::vector<float>& out, std::size_t max, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, timeout, [&] { return closed_ || failed_ || !samples_.empty(); });
  // A close wins over samples still queued, while a failure is reported only when none are left.
  if (closed_) return ReadStatus::ended;
  if (samples_.empty()) return failed_ ? ReadStatus::failed : ReadStatus::timeout;
  const std::size_t n = std::min(max, samples_.size());
  out.insert(out.end(), samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
  return ReadStatus::samples;
}

void SampleQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

void SampleQueue::fail(std::string cause) {
  {
    std::lock_guard lock(mutex_);
    failed_ = true;
    failure_ = std::move(cause);
  }
  cv_.notify_all();
}

std::string SampleQueue::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::size_t SampleQueue::size() const {
  std::lock_guard lock(mutex_);
  return samples_.size();
}

void mix_to_mono(std::span<const float> interleaved, unsigned channels, std::vector<float>& out) {
  if (channels == 0) return;
  const std::size_t frames = interleaved.size() / channels;  // a partial frame is dropped
  const float scale = 1.0f / static_cast<float>(channels);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (unsigned c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
    out.push_back(channels == 1 ? sum : sum * scale);
  }
}

void MonoFrames::add(std::span<const std::uint8_t> bytes, std::vector<float>& mono) {
  if (channels_ == 0) return;
  const std::size_t frame_bytes = sizeof(float) * channels_;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  // Rounds down to whole frames: with 2 channels a frame is 8 bytes, so 20 pending bytes give 16,
  // and 4 wait.
  const std::size_t whole = pending_.size() / frame_bytes * frame_bytes;
  frames_.resize(whole / sizeof(float));
  // Copied rather than cast, because a byte buffer may not be read as floats in place.
  std::memcpy(frames_.data(), pending_.data(), whole);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
  mix_to_mono(frames_, channels_, mono);
}

}  // namespace halvora::speaker
