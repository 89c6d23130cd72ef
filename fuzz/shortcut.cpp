// Shortcut texts from the page: a text that reads as a shortcut writes back as one
// that reads the same.
#include <cstdint>

#include "fuzz_input.hpp"
#include "shell/plugins/global_shortcut/shortcut.hpp"

using namespace halvora;
namespace gs = halvora::shell::plugins::global_shortcut;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto shortcut = gs::parse_shortcut(fuzz::as_text(data, size));
  if (!shortcut) return 0;
  const auto text = gs::to_text(*shortcut);
  auto again = gs::parse_shortcut(text);
  HALVORA_FUZZ_CHECK(again.has_value());
  HALVORA_FUZZ_CHECK(*again == *shortcut);
  HALVORA_FUZZ_CHECK(!gs::keysym_name(*shortcut).empty());
  return 0;
}
