#pragma once
// The SQL plugin ("plugin:sql"): SQLite databases in the application directory, opened
// by URL, with versioned migrations applied when a database is opened.
//
// Wire format (one JSON object of arguments per call; answers are JSON):
//   load    {db: "sqlite:NAME"}                    -> the db string
//   select  {db, query: text, values?: [..]}       -> [{column: value, ...}, ...]
//   execute {db, query: text, values?: [..]}       -> {rowsAffected: n, lastInsertId: n}
//   close   {db?}                                  -> true (without db: every database)
//
// - NAME is a plain file name inside the application directory: no "/" or "\", not
//   "." or "..". Any other URL is refused.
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
// - `select` and `execute` need a database loaded first ("database sqlite:X is not
//   loaded" otherwise).
//
// Every connection has foreign keys on, extension loading off and ATTACH refused.
// One connection per database serves every window, one statement at a time; a later
// batch command runs several statements in one transaction under the same lock
// (Connection::transaction).
#include <memory>

#include "shell/plugin.hpp"
#include "shell/plugins/sql/migration.hpp"

namespace halvora::shell::plugins {

std::unique_ptr<Plugin> make_sql_plugin(sql::MigrationSets migrations);

}  // namespace halvora::shell::plugins
