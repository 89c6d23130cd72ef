#pragma once
#include <string_view>

namespace halvora::lib {
// The host configuration and capability grants, embedded at build time from config/.
std::string_view embedded_host_config();
std::string_view embedded_capabilities();
}  // namespace halvora::lib
