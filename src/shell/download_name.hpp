#pragma once
// Where a download started by a page is saved. Pure: the caller passes the folder
// listing test, so the rule is tested without touching the disk.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvora::shell {

// The page-suggested name reduced to one plain file name: no folders, no leading
// dots (no hidden or parent entries), no control characters; "download" when
// nothing is left.
std::string safe_download_name(std::string_view suggested);

// `dir/name`, or "stem (N).ext" with the smallest N from 1 for which `exists`
// answers false, so an earlier download is never overwritten; none once N runs out.
std::optional<std::filesystem::path> unique_download_path(
    const std::filesystem::path& dir, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace halvora::shell
