#pragma once
// The SQL plugin ("plugin:sql"): SQLite databases in the application directory, opened
// by URL, with versioned migrations applied when a database is opened.
//
// Wire format (one JSON object of arguments per call; answers are JSON):
//   load    {db: "sqlite:NAME"}                    -> the db string
//   select  {db, query: text, values?: [..]}       -> [{column: value, ...}, ...]
//   execute {db, query: text, values?: [..]}       -> {rowsAffected: n, lastInsertId: n}
//   batch   {db, statements: [{query, values?}]}   -> [{rowsAffected, lastInsertId}, ...]
//   close   {db?}                                  -> true (without db: every database)
//
// - NAME is a database file name inside the application directory: letters, digits,
//   "_", "-" and ".", not starting with ".", ending in ".db" (so never the settings
//   file, a journal, WAL or shared-memory file, a path or a URI). Any other URL is
//   refused.
// - `query` holds exactly one statement; its "?" (or "?N") parameters take `values`
//   in order, and the number of values must match. Values: null -> NULL, true/false ->
//   1/0, integers -> INTEGER, other numbers -> REAL, strings -> TEXT, arrays and
//   objects -> TEXT holding their compact JSON.
// - Rows are objects keyed by column name in column order: INTEGER and REAL as
//   numbers, TEXT as strings, NULL as null, BLOB as an array of byte values.
// - `rowsAffected` counts the rows the statement itself changed (not those of
//   triggers); `lastInsertId` is the connection's last inserted row id.
// - Failures reject with a text: "error returned from database: (code: N) MESSAGE"
//   for SQLite's own errors, or a sentence naming the problem.
// - `select`, `execute` and `batch` need a database loaded first ("database sqlite:X
//   is not loaded" otherwise). The host configuration's preloaded databases open and
//   migrate at start on the plugin's own thread, while the pages load; every call waits
//   until they have, and a failed preload refuses the calls with "plugin sql: " and its
//   text (the program then ends).
// - `batch` runs its statements (each as `execute` would) in one transaction: it
//   answers one result per statement, or fails with the first failure's text and
//   nothing applied.
// - A call's statements stop after the time limit (10 s unless set otherwise) with
//   "the query took longer than 10 s and was stopped"; `close` stops what runs on
//   the database ("the database was closed while the query ran").
//
// Every connection runs in SQLite's defensive mode with foreign keys on and no
// extension loading; ATTACH/DETACH, writable_schema, temp_store_directory,
// trusted_schema, setting the durability pragmas (journal_mode, synchronous,
// locking_mode, mmap_size, fullfsync, checkpoint_fullfsync, wal_autocheckpoint), any change to the
// program's own tables (the migration record among them) and the functions
// fts3_tokenizer, load_extension, readfile, writefile and edit are refused
// ("not authorized", with the reason where there is one). One connection per database serves every window; each database
// has a thread of its own running one call at a time, and loads and closes have one
// more, so SQL never holds the runtime's pools.
#include <chrono>
#include <memory>

#include "shell/plugin.hpp"
#include "shell/plugins/sql/migration.hpp"

namespace halvora::shell::plugins {

struct SqlOptions {
  std::chrono::milliseconds time_limit{10000};  // per page call
};

std::unique_ptr<Plugin> make_sql_plugin(sql::MigrationSets migrations, SqlOptions options = {});

}  // namespace halvora::shell::plugins
