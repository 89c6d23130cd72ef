// The chat stream's event reader fed the same bytes whole and cut into pieces at
// places the input chooses: the answer, the usage and the refusal must not depend
// on where the network cut the stream (short of a "[DONE]" line).
#include <cstdint>
#include <string>
#include <vector>

#include "api/bounded_json.hpp"
#include "api/sse_reader.hpp"
#include "fuzz_input.hpp"
#include "shell/utf8.hpp"

using namespace halvora;

namespace {
struct Outcome {
  std::string answer;
  std::string deltas;
  bool seen = false;
  std::string usage;
  std::string failure;
  bool operator==(const Outcome&) const = default;
};

Outcome read(const std::vector<std::string_view>& pieces, std::size_t max_line, std::size_t max_total) {
  Outcome out;
  api::SseReader reader([&](const std::string& t) { out.deltas += t; }, max_line, max_total);
  for (auto piece : pieces)
    if (!reader.feed(piece)) break;
  out.answer = reader.answer();
  out.seen = reader.delta_seen();
  // What goes on to the page and the usage ping is text through and through.
  HALVORA_FUZZ_CHECK(shell::is_valid_utf8(reader.answer()));
  if (reader.usage()) {
    HALVORA_FUZZ_CHECK(api::holds_only_text(*reader.usage()));
    out.usage = reader.usage()->dump();
  }
  out.failure = reader.failure();
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First byte: how the pieces are cut; second: the line bound (0 for none).
  const unsigned cut = data[0] % 16 + 1;
  const std::size_t max_line = data[1] == 0 ? std::size_t(-1) : data[1];
  const auto text = fuzz::as_text(data + 2, size - 2);
  const std::size_t max_total = text.size() + 1;

  const Outcome whole = read({text}, max_line, max_total);
  HALVORA_FUZZ_CHECK(whole.answer == whole.deltas);
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < text.size(); at += cut) pieces.push_back(text.substr(at, cut));
  const Outcome cut_up = read(pieces, max_line, max_total);
  // "[DONE]" ends only the piece it arrives in (later pieces are read on): where
  // the pieces are cut matters then.
  if (text.find("[DONE]") != std::string_view::npos) return 0;
  // A refusal may come as soon as the bound is passed: only the text must agree then.
  if (whole.failure.empty() && cut_up.failure.empty()) {
    HALVORA_FUZZ_CHECK(cut_up == whole);
  } else {
    HALVORA_FUZZ_CHECK(whole.failure == cut_up.failure);
  }
  return 0;
}
