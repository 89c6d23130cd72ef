// Answer heads as curl hands them over, one line at a time (each with its line
// end), across interim answers and redirects.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "shell/net/curl.hpp"

using namespace halvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  shell::net::HeadReader head;
  bool ended = false;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    const auto line = text.substr(0, lf == std::string_view::npos ? text.size() : lf + 1);
    text.remove_prefix(line.size());
    const bool was_done = head.done();
    const bool now = head.feed(line);
    HALVORA_FUZZ_CHECK(!(now && was_done));
    ended = ended || now;
  }
  HALVORA_FUZZ_CHECK(ended == head.done());
  for (const auto& entry : head.headers()) {
    const std::string& name = entry.first;
    for (char c : name) HALVORA_FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    const auto first =
        std::find_if(head.headers().begin(), head.headers().end(), [&](const auto& h) { return h.first == name; });
    HALVORA_FUZZ_CHECK(head.header(name) == first->second);
  }
  (void)head.status();
  (void)head.reason();
  return 0;
}
