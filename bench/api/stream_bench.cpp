// The chat stream path: pieces of a long answer parsed into deltas and relayed as
// event payloads, as the command does between two network reads.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "api/chat.hpp"

namespace {

using halvora::Json;

// A long answer as a service streams it: one event per delta, cut into network
// pieces of `piece_size` bytes regardless of line ends.
std::vector<std::string> stream_pieces(int deltas, std::size_t piece_size) {
  std::string body;
  for (int i = 0; i < deltas; ++i) {
    Json event = {
        {"id", "chatcmpl-1"},
        {"object", "chat.completion.chunk"},
        {"choices",
         Json::array({Json{{"index", 0}, {"delta", Json{{"content", "word" + std::to_string(i) + " é "}}}}})}};
    body += "data: " + event.dump() + "\n\n";
  }
  body += "data: [DONE]\n\n";
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < body.size(); at += piece_size) pieces.push_back(body.substr(at, piece_size));
  return pieces;
}

void BM_StreamRelay(benchmark::State& state) {
  const int deltas = 2000;
  const auto pieces = stream_pieces(deltas, static_cast<std::size_t>(state.range(0)));
  std::size_t relayed = 0;
  for (auto _ : state) {
    std::vector<Json> events;
    events.reserve(deltas);
    halvora::api::SseReader reader([&](const std::string& text) { events.emplace_back(text); });
    for (const auto& p : pieces) reader.feed(p);
    relayed += events.size();
    benchmark::DoNotOptimize(reader.answer().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(relayed));
  state.counters["chunks_per_iteration"] = deltas;
}
BENCHMARK(BM_StreamRelay)->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace
