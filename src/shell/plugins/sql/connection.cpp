// The connection's life: opening with its protections and pragmas, the time limit
// and the stop, and the migrations. Statements: connection_statements.cpp; what page
// SQL may do: connection_guard.cpp.
#include "shell/plugins/sql/connection.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "shell/plugins/sql/sqlite_error.hpp"

namespace halvora::shell::sql {

namespace {

// How often (in virtual machine steps) a running statement checks its time limit.
constexpr int kProgressSteps = 1000;

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // The library's own lock stays: a close or stop may come from another thread than
  // the one running a statement.
  int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  std::unique_ptr<Connection> conn(new Connection(raw));  // closes `raw` on every path
  if (rc != SQLITE_OK) {
    if (!raw) return make_error("error returned from database: (code: " + std::to_string(rc) + ") out of memory");
    return db_error(raw);
  }
  sqlite3_extended_result_codes(raw, 1);
  // A lock another connection holds is waited for, up to 5 s, before "database is locked".
  sqlite3_busy_timeout(raw, 5000);
  // Schemas stay trusted: the schema's own triggers keep its FTS5 index, which the
  // library refuses in untrusted schemas. The authorizer (connection_guard.cpp)
  // refuses the dangerous functions wherever they appear, triggers and views
  // included, and no page can write the schema table.
  for (auto [option, value] :
       {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}, std::pair{SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
        std::pair{SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0}}) {
    int now = -1;
    if (sqlite3_db_config(raw, option, value, &now) != SQLITE_OK || now != value)
      return make_error("the database library cannot protect the database (option " + std::to_string(option) + ")");
  }
  sqlite3_progress_handler(raw, kProgressSteps, &Connection::on_progress, conn.get());
  // Cascading deletes rely on this; SQLite's default is off.
  if (auto s = conn->run_script("PRAGMA foreign_keys = ON;"); !s) return s.error();
  auto fk = conn->select("PRAGMA foreign_keys", {});
  if (!fk) return fk.error();
  if (fk->empty() || fk->front().begin()->get<std::int64_t>() != 1)
    return make_error("the database library cannot enforce foreign keys");
  sqlite3_set_authorizer(raw, &Connection::authorize, conn.get());
  return conn;
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

void Connection::limit_time(std::optional<std::chrono::milliseconds> limit) {
  timed_out_ = false;
  if (limit) {
    limit_ = *limit;
    deadline_ = std::chrono::steady_clock::now() + *limit;
  } else {
    deadline_.reset();
  }
}

void Connection::stop() {
  stopped_ = true;
  sqlite3_interrupt(db_);
}

int Connection::on_progress(void* self) {
  auto* c = static_cast<Connection*>(self);
  if (c->stopped_) return 1;
  if (c->deadline_ && std::chrono::steady_clock::now() >= *c->deadline_) {
    c->timed_out_ = true;
    return 1;
  }
  return 0;
}

// Also for a statement that did not prepare: a close that lands between the check on
// entry and the first step interrupts the prepare itself.
Error Connection::failure() const {
  if (stopped_) return make_error("the database was closed while the query ran");
  if (timed_out_ && (sqlite3_errcode(db_) == SQLITE_INTERRUPT)) {
    const auto ms = limit_.count();
    const std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return make_error("the query took longer than " + limit + " and was stopped");
  }
  return db_error(db_);
}

Result<std::vector<int>> Connection::applied_versions() {
  // Named by the alias: a bare column answers under the name its table declared,
  // which another writer may have spelt "Version".
  auto rows = select(std::string("SELECT version AS version FROM ") + kLedgerTable + " ORDER BY version", {});
  if (!rows) return rows.error();
  std::vector<int> out;
  // Another writer may have left anything in the record; read only whole version numbers.
  for (const auto& r : *rows) {
    const Json& v = r["version"];
    if (!v.is_number_integer() || v.get<std::int64_t>() < std::numeric_limits<int>::min() ||
        v.get<std::int64_t>() > std::numeric_limits<int>::max())
      return make_error("the database's record of applied migrations holds " + v.dump() +
                        ", which is not a migration number; the database is left unchanged");
    out.push_back(static_cast<int>(v.get<std::int64_t>()));
  }
  return out;
}

Status Connection::migrate(const std::vector<Migration>& migrations) {
  program_writes_ = true;
  auto s = apply_migrations(migrations);
  // Only a database that is ours and up to date turns to a write-ahead log: one that is
  // refused keeps its bytes. A commit then appends its pages and syncs once, where a
  // rollback journal is created, synced and deleted per transaction; other processes
  // still read every commit, and synchronous stays FULL, so a commit that answered is on disk.
  if (s) s = run_script("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
  program_writes_ = false;
  return s;
}

Status Connection::apply_migrations(const std::vector<Migration>& migrations) {
  if (auto s = run_script(std::string("CREATE TABLE IF NOT EXISTS ") + kLedgerTable +
                          " (version INTEGER PRIMARY KEY, description TEXT NOT NULL, applied_at INTEGER NOT NULL)");
      !s)
    return s;
  auto applied_list = applied_versions();
  if (!applied_list) return applied_list.error();
  const std::set<int> applied(applied_list->begin(), applied_list->end());
  std::set<int> known;
  for (const auto& m : migrations) known.insert(m.version);
  // A newer program's schema is not ours to write into; refuse before any change.
  for (int version : applied) {
    if (known.count(version)) continue;
    auto described = select(std::string("SELECT description FROM ") + kLedgerTable + " WHERE version = ?", {version});
    std::string name = std::to_string(version);
    if (described && !described->empty() && (*described)[0]["description"].is_string())
      name += " (" + (*described)[0]["description"].get<std::string>() + ")";
    return make_error("the database has migration " + name +
                      ", which this version of the program does not know: it was written by a newer version and is "
                      "left unchanged");
  }
  std::vector<const Migration*> order;
  for (const auto& m : migrations) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->version < b->version; });
  for (const Migration* m : order) {
    if (applied.count(m->version)) continue;
    auto s = transaction([m](Connection& c) -> Status {
      // Another process starting at the same moment may have applied it since the
      // record was read; the write lock held from here on settles who does.
      auto done = c.select(std::string("SELECT 1 FROM ") + kLedgerTable + " WHERE version = ?", {m->version});
      if (!done) return done.error();
      if (!done->empty()) return ok();
      if (auto r = c.run_script(m->sql); !r) return r;
      auto rec = c.execute(std::string("INSERT INTO ") + kLedgerTable +
                               " (version, description, applied_at) VALUES (?, ?, CAST((julianday('now') - 2440587.5) "
                               "* 86400000 AS INTEGER))",
                           {m->version, m->description});
      if (!rec) return rec.error();
      return ok();
    });
    if (!s)
      return make_error("migration " + std::to_string(m->version) + " (" + m->description + ") failed: " + s.message());
  }
  return ok();
}

}  // namespace halvora::shell::sql
