#include "shell/plugins/sql/database_url.hpp"

namespace halvora::shell::sql {

namespace {

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// A database file of the program: "NAME.db" of letters, digits, "_", "-" and ".",
// not hidden. So never the settings file, a journal, WAL or shared-memory file, a
// path or a URI.
bool database_name(std::string_view name) {
  constexpr std::string_view suffix = ".db";
  if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return false;
  if (name.front() == '.') return false;
  for (char c : name)
    if (!name_char(c)) return false;
  return true;
}

}  // namespace

Result<std::string> database_file_name(std::string_view url) {
  constexpr std::string_view scheme = "sqlite:";
  if (url.substr(0, scheme.size()) != scheme)
    return make_error("invalid database url `" + std::string(url) + "`: expected sqlite:NAME");
  std::string_view name = url.substr(scheme.size());
  if (!database_name(name))
    return make_error("invalid database url `" + std::string(url) +
                      "`: the name must be a plain file name ending in .db in the application directory");
  return std::string(name);
}

}  // namespace halvora::shell::sql
