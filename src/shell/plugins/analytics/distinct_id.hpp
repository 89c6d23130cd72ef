#pragma once
// The analytics id of this installation: a one-way hash of the machine id and the
// application identifier, so the raw machine id never leaves the machine.
#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace halvora::shell::plugins::analytics {

std::string derive_distinct_id(const std::string& machine_id, const std::string& app_identifier);

// The derived id; without a machine id, a random id kept in `fallback_file`.
Result<std::string> distinct_id(const std::string& app_identifier, const std::filesystem::path& fallback_file);

}  // namespace halvora::shell::plugins::analytics
