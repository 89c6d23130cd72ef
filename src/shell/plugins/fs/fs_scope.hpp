#pragma once
// The file-system grant's path scope: {allow: [{path: PATTERN}], deny: [...]}, where
// a pattern may start with a directory variable ($APPDATA, $APPCONFIG, $APPLOCALDATA,
// $HOME, $TEMP) and use "*" (within one name), "**" (any depth) and "?".
// Paths are checked after resolving ".." and every symbolic link, so neither can
// lead outside the allowed folders; nothing is allowed without a scope.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/paths.hpp"
#include "shell/result.hpp"

namespace halvora::shell::fs_scope {

// `path` with "." and ".." resolved and every symbolic link replaced by its target,
// also for links whose target does not exist (yet). `path` must be absolute.
Result<std::filesystem::path> resolve_links(const std::filesystem::path& path);

// Whether `path` (already resolved) matches the pattern, variables expanded.
bool matches(std::string_view pattern, const std::filesystem::path& path, const Paths& paths);

// The resolved path when the scope allows it; otherwise "forbidden path: PATH". A path
// holding a NUL byte names no file and is refused.
Result<std::filesystem::path> check(const Json& scope, const std::string& path, const Paths& paths);

}  // namespace halvora::shell::fs_scope
