/*
 * Plays its queued steps to the reader, running a step's action before handing over its samples.
 * Once no step is left, each read counts as idle and answers the end or a timeout at once.
 */
#include "speaker/pulse/scripted_source.hpp"

#include <algorithm>

namespace halvora::speaker {

ReadStatus ScriptedSource::read(std::vector<float>& out, std::size_t max, std::chrono::milliseconds) {
  while (!steps.empty()) {
    auto& step = steps.front();
    if (step.before) {
      // Taken out before it runs, so a step read in several parts runs its action once.
      auto fn = std::move(step.before);
      step.before = nullptr;
      fn();
    }
    if (step.samples.empty()) {
      steps.pop_front();
      continue;
    }
    const std::size_t n = std::min(max, step.samples.size());
    out.insert(out.end(), step.samples.begin(), step.samples.begin() + static_cast<std::ptrdiff_t>(n));
    step.samples.erase(step.samples.begin(), step.samples.begin() + static_cast<std::ptrdiff_t>(n));
    if (step.samples.empty()) steps.pop_front();
    return ReadStatus::samples;
  }
  ++idle_reads;
  if (end_when_done) return ReadStatus::ended;
  if (on_idle) on_idle();
  return ReadStatus::timeout;
}

void ScriptedSource::add(std::vector<float> samples, std::function<void()> before) {
  steps.push_back({std::move(samples), std::move(before)});
}

}  // namespace halvora::speaker
