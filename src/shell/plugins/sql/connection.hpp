#pragma once
// One SQLite connection: parameter binding, rows as JSON objects, scripts run
// statement by statement, and the migration ledger. Not thread-safe: its owner
// serialises use (the plugin keeps one lock per database).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <memory>
#include <string>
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

// Tables whose names start with this are the program's: pages may read them only.
inline constexpr const char* kProgramTablePrefix = "_halvora_";
// The table that records which migrations a database has had.
inline constexpr const char* kLedgerTable = "_halvora_migrations";

// One statement of a batch.
struct Statement {
  std::string query;
  std::vector<Json> values;
};

class Connection {
 public:
  // Opens (creating when missing) with foreign keys on and the page-facing guards:
  // SQLite's defensive mode, no FTS3 tokenizer pointers, no extension loading, and an authorizer that refuses
  // ATTACH/DETACH, the pragmas that can corrupt or unprotect the file (writable_schema, temp_store_directory,
  // trusted_schema) or weaken its durability (setting journal_mode, synchronous, locking_mode, mmap_size,
  // fullfsync, checkpoint_fullfsync, wal_autocheckpoint), functions no page needs, and any change to a table named with
  // kProgramTablePrefix outside migrate() (the refusal names the table).
  static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One statement with its parameters.
  Result<std::vector<Json>> select(std::string_view query, const std::vector<Json>& values);
  // How select_json writes a row: an object keyed by column name, or an array of
  // the values in column order (half the text for a long list of short rows).
  enum class RowShape { objects, arrays };
  // The same rows as the JSON text of an array of rows, written while stepping:
  // no value tree, ASCII only (other characters escaped), text that is not UTF-8
  // read with replacement characters, blobs as arrays of bytes, infinities as null.
  Result<std::string> select_json(std::string_view query, const std::vector<Json>& values,
                                  RowShape shape = RowShape::objects);
  Result<ExecResult> execute(std::string_view query, const std::vector<Json>& values);
  // Every statement of `sql`, in order, without parameters.
  Status run_script(std::string_view sql);
  // BEGIN IMMEDIATE, `body`, COMMIT; rolls back when `body` or the commit fails.
  Status transaction(const std::function<Status(Connection&)>& body);
  // Every statement in one transaction: all applied, or none.
  Result<std::vector<ExecResult>> batch(const std::vector<Statement>& statements);

  // Statements started from now on stop with "the query took longer than N ms and
  // was stopped" once `limit` has passed since the call; nullopt lifts the limit.
  // Owner's thread only.
  void limit_time(std::optional<std::chrono::milliseconds> limit);
  // Any thread: stops the running statement and fails every later one with "the
  // database was closed while the query ran".
  void stop();
  // Applies the migrations the ledger lacks, in ascending version order, each in its
  // own transaction; stops at the first failure, which leaves that one unapplied.
  Status migrate(const std::vector<Migration>& migrations);
  Result<std::vector<int>> applied_versions();

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  Status apply_migrations(const std::vector<Migration>& migrations);
  static int on_progress(void* self);
  static int authorize(void* self, int action, const char* arg1, const char* arg2, const char* db, const char* trigger);
  Error failure() const;
  sqlite3* db_;
  std::atomic<bool> stopped_{false};
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::chrono::milliseconds limit_{0};
  bool timed_out_ = false;
  bool program_writes_ = false;  // only while migrate() runs
  std::string refusal_;          // the authorizer's reason for its last refusal
};

}  // namespace halvora::shell::sql
