#pragma once
// A sample source that plays a script, for tests: each step hands over a batch (and
// may run an action first, such as advancing a clock or requesting a stop); after the
// script it waits, calling `on_idle` each time so the test can end the run, or reports
// the end when `end_when_done`. Read by one consumer, as every source.
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "speaker/pulse/sample_source.hpp"

namespace halvora::speaker {

class ScriptedSource final : public SampleSource {
 public:
  struct Step {
    std::vector<float> samples;
    std::function<void()> before;
  };
  explicit ScriptedSource(std::uint32_t rate) : rate_(rate) {}
  std::uint32_t sample_rate() const override { return rate_; }
  // Never waits: the timeout is the script's to play out.
  ReadStatus read(std::vector<float>& out, std::size_t max, std::chrono::milliseconds timeout) override;
  void add(std::vector<float> samples, std::function<void()> before = nullptr);

  std::deque<Step> steps;
  std::function<void()> on_idle;
  bool end_when_done = false;
  int idle_reads = 0;

 private:
  std::uint32_t rate_;
};

}  // namespace halvora::speaker
