#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace halvora::api {

// The stored "selected_Halvora_model" text of the settings file, through the
// settings store (which holds the file's lock); none when absent.
Result<std::optional<std::string>> read_stored_selected_model(const std::filesystem::path& app_data);

}  // namespace halvora::api
