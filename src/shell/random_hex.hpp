#pragma once
#include <cstddef>
#include <string>

namespace halvora::shell {

// `length` hex digits from the system's random source, for names no one can guess.
std::string random_hex(std::size_t length);

}  // namespace halvora::shell
