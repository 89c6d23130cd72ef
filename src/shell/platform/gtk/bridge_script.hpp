#pragma once
#include <string>

namespace halvora::shell::gtk {
// The page side of the bridge, injected at document start into every top frame.
std::string bridge_script(const std::string& label);
}  // namespace halvora::shell::gtk
