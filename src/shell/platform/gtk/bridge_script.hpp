#pragma once
#include <string>

namespace halvora::shell::gtk {
// The page side of the bridge, injected at document start into every top frame.
std::string bridge_script(const std::string& label);
// Posts one message to the "painted" handler once the page has painted content (its own,
// not a placeholder marked data-first-frame).
const char* first_paint_script();
}  // namespace halvora::shell::gtk
