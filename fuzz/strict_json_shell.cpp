// The shell's strict JSON reader (the files the application owns) and its UTF-8
// checks: what it accepts is JSON to the library too, comes back the same once
// written, and lossy_utf8 always answers valid text that leaves valid text alone.
#include <cstdint>
#include <string>

#include "api/text.hpp"
#include "fuzz_input.hpp"
#include "shell/json_strict.hpp"

using namespace halvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const bool valid = shell::is_valid_utf8(text);
  HALVORA_FUZZ_CHECK(valid == api::is_valid_utf8(text));
  const std::string lossy = shell::lossy_utf8(text);
  HALVORA_FUZZ_CHECK(shell::is_valid_utf8(lossy));
  HALVORA_FUZZ_CHECK(lossy == api::utf8_lossy(text));
  if (valid) HALVORA_FUZZ_CHECK(lossy == text);

  auto value = shell::parse_strict_json(text);
  if (!value) return 0;
  HALVORA_FUZZ_CHECK(valid);
  const std::string written = value->dump();
  auto again = shell::parse_strict_json(written);
  HALVORA_FUZZ_CHECK(again.has_value());
  HALVORA_FUZZ_CHECK(*again == *value);
  return 0;
}
