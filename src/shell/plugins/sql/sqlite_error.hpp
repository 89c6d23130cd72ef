#pragma once
// The database library's own failure as the pages read it, for the parts of the connection.
#include <sqlite3.h>

#include <string>

#include "shell/result.hpp"

namespace halvora::shell::sql {

inline Error db_error(sqlite3* db) {
  return make_error("error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(db)) + ") " +
                    sqlite3_errmsg(db));
}

}  // namespace halvora::shell::sql
