// The update server's answer (JSON, either form) and the versions it names.
#include <cstdint>

#include "fuzz_input.hpp"
#include "shell/json_depth.hpp"
#include "shell/plugins/updater/release.hpp"

using namespace halvora;
namespace up = halvora::shell::plugins::updater;

// Reads the first part as a release document and, when there are more parts, compares two version
// texts directly. Both routes check that swapping the operands flips the sign of the result, so 1
// one way must be -1 the other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 3);
  if (auto document = shell::parse_json_bounded(parts[0])) {
    if (auto release = up::parse_release(*document, up::platform_target())) {
      if (auto c = up::compare_versions(release->version, "0.1.9")) {
        HALVORA_FUZZ_CHECK(*c >= -1 && *c <= 1);
        auto back = up::compare_versions("0.1.9", release->version);
        HALVORA_FUZZ_CHECK(back && *back == -*c);
      }
    }
  }
  if (parts.size() > 1) {
    const auto b = parts.size() > 2 ? parts[2] : std::string_view("1.0.0");
    auto c = up::compare_versions(parts[1], b);
    auto back = up::compare_versions(b, parts[1]);
    // Whether two texts can be compared must not depend on their order; this also makes reading
    // back safe to dereference below.
    HALVORA_FUZZ_CHECK(c.has_value() == back.has_value());
    if (c) HALVORA_FUZZ_CHECK(*back == -*c);
    auto self = up::compare_versions(parts[1], parts[1]);
    if (self) HALVORA_FUZZ_CHECK(*self == 0);
    (void)up::endpoint_url(parts[1], b);
  }
  return 0;
}
