/*
 * Helpers that let the SQL tests run a statement in one line. Those taking a Connection report an
 * error as a non-fatal test failure and hand back an empty or null result, so the test goes on;
 * exec_error instead returns the error for the test to compare.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sqlite3.h>

#include "shell/plugins/sql/connection.hpp"
#include "support/test_host.hpp"

namespace halvora::sql_tests {

namespace fs = std::filesystem;
using shell::sql::Connection;

using test_support::TempDir;
inline std::string read_bytes(const fs::path& p) { return test_support::read_file(p); }

inline std::unique_ptr<Connection> open_db(const fs::path& file) {
  auto c = Connection::open(file);
  if (!c) ADD_FAILURE() << c.message();
  return c ? std::move(*c) : nullptr;
}

inline std::vector<Json> rows(Connection& c, const std::string& sql, const std::vector<Json>& values = {}) {
  auto r = c.select(sql, values);
  if (!r) ADD_FAILURE() << sql << ": " << r.message();
  return r ? *r : std::vector<Json>{};
}

// Insists on exactly one row with one column. A null result is ambiguous by itself: an SQL NULL
// gives it without a failure, a wrong shape gives it with one.
inline Json one(Connection& c, const std::string& sql, const std::vector<Json>& values = {}) {
  auto r = rows(c, sql, values);
  if (r.size() != 1 || r[0].size() != 1) {
    ADD_FAILURE() << sql << ": expected one value";
    return nullptr;
  }
  // Rows are objects keyed by column name, so taking the first entry spares callers an alias.
  return r[0].begin().value();
}

inline void exec(Connection& c, const std::string& sql, const std::vector<Json>& values = {}) {
  auto r = c.execute(sql, values);
  if (!r) ADD_FAILURE() << sql << ": " << r.message();
}

// Writes `sql` with the library alone, as another program (or an older version of this one)
// might have: none of the connection's rules apply.
inline void exec_unguarded(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) ADD_FAILURE() << "cannot open " << file;
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) ADD_FAILURE() << sql << ": " << message;
  sqlite3_free(message);
  sqlite3_close(db);
}

// For statements expected to fail: no test failure is recorded, and an empty string means the
// statement succeeded.
inline std::string exec_error(Connection& c, const std::string& sql, const std::vector<Json>& values = {}) {
  auto r = c.execute(sql, values);
  return r ? std::string() : r.message();
}

}  // namespace halvora::sql_tests
