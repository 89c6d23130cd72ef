// The strict JSON reader in both of its modes, and the UTF-8 checks beside it: what
// it accepts is valid UTF-8 and comes back the same once written; a text that reads
// with repeats refused reads the same with them marked; lossy_utf8 always answers
// valid text that leaves valid text alone.
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "shell/json_strict.hpp"
#include "shell/utf8.hpp"

using namespace halvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const bool valid = shell::is_valid_utf8(text);
  const std::string lossy = shell::lossy_utf8(text);
  HALVORA_FUZZ_CHECK(shell::is_valid_utf8(lossy));
  if (valid) HALVORA_FUZZ_CHECK(lossy == text);

  auto marked = shell::parse_strict_json(text, shell::RepeatedNames::mark);
  auto refused = shell::parse_strict_json(text);
  if (refused) HALVORA_FUZZ_CHECK(marked && *marked == *refused);
  if (!marked) {
    HALVORA_FUZZ_CHECK(!refused);
    return 0;
  }
  HALVORA_FUZZ_CHECK(valid);
  // A repeated name's marker is not UTF-8: written with replacement characters.
  const std::string written = marked->dump(-1, ' ', false, Json::error_handler_t::replace);
  HALVORA_FUZZ_CHECK(shell::parse_strict_json(written, shell::RepeatedNames::mark).has_value());
  if (refused) {
    auto again = shell::parse_strict_json(refused->dump());
    HALVORA_FUZZ_CHECK(again.has_value());
    HALVORA_FUZZ_CHECK(*again == *refused);
  }
  return 0;
}
