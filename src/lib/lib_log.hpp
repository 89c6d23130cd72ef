#pragma once
#include "shell/log.hpp"

namespace halvora::lib {

// The application layer's logger; its name is the target that log filters select it by.
inline spdlog::logger& lib_log() { return shell::module_log("Halvora_lib"); }

}  // namespace halvora::lib
