#pragma once
// The text of a system error number as the pages are shown it: "No such file or
// directory (os error 2)".
#include <cstring>
#include <string>

namespace halvora::shell {

inline std::string os_error(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

}  // namespace halvora::shell
