#include "shell/plugins/sql/database_url.hpp"

namespace halvora::shell::sql {

Result<std::string> database_file_name(std::string_view url) {
  constexpr std::string_view scheme = "sqlite:";
  if (url.substr(0, scheme.size()) != scheme)
    return make_error("invalid database url `" + std::string(url) + "`: expected sqlite:NAME");
  std::string_view name = url.substr(scheme.size());
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
  if (!plain)
    return make_error("invalid database url `" + std::string(url) +
                      "`: the name must be a plain file name in the application directory");
  return std::string(name);
}

}  // namespace halvora::shell::sql
