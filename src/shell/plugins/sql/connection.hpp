#pragma once
// One SQLite connection: parameter binding, rows as JSON objects, scripts run
// statement by statement, and the migration ledger. Not thread-safe: its owner
// serialises use (the plugin keeps one lock per database).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/plugins/sql/migration.hpp"
#include "shell/result.hpp"

struct sqlite3;

namespace halvora::shell::sql {

struct ExecResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

// The table that records which migrations a database has had.
inline constexpr const char* kLedgerTable = "_halvora_migrations";

class Connection {
 public:
  // Opens (creating when missing) with foreign keys on, extension loading off and
  // ATTACH refused.
  static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One statement with its parameters.
  Result<std::vector<Json>> select(std::string_view query, const std::vector<Json>& values);
  Result<ExecResult> execute(std::string_view query, const std::vector<Json>& values);
  // Every statement of `sql`, in order, without parameters.
  Status run_script(std::string_view sql);
  // BEGIN IMMEDIATE, `body`, COMMIT; rolls back when `body` or the commit fails.
  Status transaction(const std::function<Status(Connection&)>& body);
  // Applies the migrations the ledger lacks, in ascending version order, each in its
  // own transaction; stops at the first failure, which leaves that one unapplied.
  Status migrate(const std::vector<Migration>& migrations);
  Result<std::vector<int>> applied_versions();

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace halvora::shell::sql
