#pragma once
// Opening the desktop's sound settings program, without a shell.
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace halvora::speaker {

using ProgramLine = std::vector<std::string>;  // program name (looked up in PATH), then its arguments

// The sound settings programs of the common desktops, tried in this order.
const std::vector<ProgramLine>& sound_settings_programs();

// Starts the first candidate that can be started and does not wait for it; the
// error text says why none could be.
Status open_sound_settings(const std::vector<ProgramLine>& candidates);

}  // namespace halvora::speaker
