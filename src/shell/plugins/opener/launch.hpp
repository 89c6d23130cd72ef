#pragma once
// Hands addresses and folders to the desktop's default handlers (GIO), which start
// the handler program directly from its desktop entry: no shell command line.
#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace halvora::shell::plugins::opener {

// Opens `url` with the default handler of its scheme, a mailto address without its
// attachment headers (mailto.hpp). The caller checks the scope.
Status open_with_default_handler(const std::string& url);

// Shows `path` in the file manager (FileManager1 over D-Bus, else the default
// folder handler on its parent folder). The item itself is never opened.
Status reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace halvora::shell::plugins::opener
