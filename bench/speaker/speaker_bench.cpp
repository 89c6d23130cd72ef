// Voice-activity work per hop and the delivery of a 30-second utterance. A hop of
// 1024 samples lasts 21.3 ms at 48000 Hz: the real-time factor is time per hop / 21.3 ms.
#include <cmath>
#include <random>

#include <benchmark/benchmark.h>

#include "speaker/commands/vad.hpp"
#include "speaker/commands/wav.hpp"

namespace {
using namespace halvora::speaker;

// Drops the events, so the figure holds the detector's work and not their delivery.
class NullSink final : public EventSink {
 public:
  void emit(const std::string&, halvora::Json) override {}
};

// Speech-like: bursts of a noisy tone separated by quiet stretches.
std::vector<float> speechlike(std::size_t n, std::uint32_t rate) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Two seconds of tone in every three, so 60 seconds hold 20 bursts. In the quiet third the
    // noise is scaled down to a deviation of 0.001.
    const bool talking = std::fmod(t, 3.0) < 2.0;
    out[i] = talking ? 0.2f * static_cast<float>(std::sin(2 * M_PI * 220 * t)) + noise(rng) : noise(rng) * 0.05f;
  }
  return out;
}

void BM_VadPerHop(benchmark::State& state) {
  constexpr std::uint32_t rate = 48000;
  const auto audio = speechlike(rate * 60, rate);
  NullSink sink;
  VadConfig config;
  VadDetector detector(config, rate, sink);
  std::size_t at = 0;
  for (auto _ : state) {
    // Starts over when no whole hop is left: with hops of 1024, after 2812 of them, leaving the
    // last 512 samples unused. The detector is not reset and takes the audio as one stream.
    if (at + config.hop_size > audio.size()) at = 0;
    detector.feed(std::span<const float>(audio).subspan(at, config.hop_size));
    at += config.hop_size;
  }
  // The rate is seconds of audio per second of measured time, and kInvert flips it: below 1 is
  // faster than real time. A 21.3 ms hop handled in 0.213 ms gives 0.01.
  state.counters["rt_factor"] = benchmark::Counter(static_cast<double>(state.iterations()) * config.hop_size / rate,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(config.hop_size));
}
BENCHMARK(BM_VadPerHop);

void BM_Deliver30s(benchmark::State& state) {
  constexpr std::uint32_t rate = 48000;
  const auto audio = speechlike(rate * 30, rate);
  for (auto _ : state) {
    auto text = encode_utterance(audio, rate);
    benchmark::DoNotOptimize(text);
  }
  state.counters["rt_factor"] = benchmark::Counter(static_cast<double>(state.iterations()) * 30.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Deliver30s)->Unit(benchmark::kMillisecond);

// Same length, rate and seed as BM_Deliver30s, hence the same samples, so the two times can be
// compared.
void BM_Wav30s(benchmark::State& state) {
  constexpr std::uint32_t rate = 48000;
  const auto audio = speechlike(rate * 30, rate);
  for (auto _ : state) {
    auto text = samples_to_wav_base64(rate, audio);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Wav30s)->Unit(benchmark::kMillisecond);

}  // namespace
