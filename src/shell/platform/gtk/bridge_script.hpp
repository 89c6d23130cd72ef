#pragma once
#include <string>

namespace halvora::shell::gtk {
// The page side of the bridge, injected at document start into the top frame of one page load:
// its calls carry `token`, which names that load (PageTokens) and which only it can read.
std::string bridge_script(const std::string& label, const std::string& token);
}  // namespace halvora::shell::gtk
