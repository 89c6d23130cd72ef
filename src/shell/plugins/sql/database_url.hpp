#pragma once
// "sqlite:NAME" -> NAME, refusing anything but a plain database file name ("X.db").
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvora::shell::sql {

Result<std::string> database_file_name(std::string_view url);

}  // namespace halvora::shell::sql
