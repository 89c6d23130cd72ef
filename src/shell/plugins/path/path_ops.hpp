#pragma once
// POSIX path text operations as the pages' path helpers know them (the semantics of
// the web platform's usual path module): pure functions, no file-system access.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora::shell::path_ops {

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
// Right to left until an absolute part; relative results start from `cwd`.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace halvora::shell::path_ops
