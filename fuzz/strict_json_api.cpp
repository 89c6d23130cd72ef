// The hosted client's strict JSON reader. What it accepts must also be JSON to the
// library, and must come out the same from the shell's strict reader where that one
// accepts it too (the two differ only on repeated member names).
#include <cstdint>

#include "api/strict_json.hpp"
#include "fuzz_input.hpp"
#include "shell/json_strict.hpp"

using namespace halvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  auto value = api::read_strict_json(text);
  if (!value) return 0;
  HALVORA_FUZZ_CHECK(shell::is_valid_utf8(text));
  // A repeated name's marker is not UTF-8: written with replacement characters.
  const std::string written = value->dump(-1, ' ', false, Json::error_handler_t::replace);
  HALVORA_FUZZ_CHECK(api::read_strict_json(written).has_value());
  if (auto other = shell::parse_strict_json(text)) HALVORA_FUZZ_CHECK(*other == *value);
  return 0;
}
