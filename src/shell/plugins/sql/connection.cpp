#include "shell/plugins/sql/connection.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include <cmath>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include "shell/utf8.hpp"

namespace halvora::shell::sql {

namespace {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

Error db_error(sqlite3* db) {
  return make_error("error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(db)) + ") " +
                    sqlite3_errmsg(db));
}

bool same_name(const char* a, const char* b) { return a && b && sqlite3_stricmp(a, b) == 0; }

// Pragmas that decide whether a committed write survives a crash, or whether
// another process can open the file; pages may read them, never set them.
constexpr const char* kDurabilityPragmas[] = {"journal_mode", "synchronous", "locking_mode",
                                              "mmap_size",    "fullfsync",   "checkpoint_fullfsync"};

bool is_program_table(const char* name) {
  const std::string_view prefix = kProgramTablePrefix;
  return name && sqlite3_strnicmp(name, prefix.data(), static_cast<int>(prefix.size())) == 0;
}

// The table an action changes or builds on, when the action can change what the
// program keeps in its own tables.
const char* changed_table(int action, const char* arg1, const char* arg2) {
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
      return arg1;
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
      return arg2;
    default:
      return nullptr;
  }
}

}  // namespace

// Page SQL may not reach other files, SQLite's internals, the file's protection or
// the program's own tables (the migration record decides every later start).
int Connection::authorize(void* self, int action, const char* arg1, const char* arg2, const char*,
                          const char* trigger) {
  auto* c = static_cast<Connection*>(self);
  if (const char* table = changed_table(action, arg1, arg2); is_program_table(table)) {
    // The program's own statements only: a page's trigger may fire inside a migration.
    if (c->program_writes_ && !trigger) return SQLITE_OK;
    c->refusal_ = std::string("the table ") + table + " belongs to the program and pages may not change it";
    return SQLITE_DENY;
  }
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      if (same_name(arg1, "writable_schema") || same_name(arg1, "temp_store_directory")) return SQLITE_DENY;
      if (same_name(arg1, "trusted_schema") && arg2) return SQLITE_DENY;
      for (const char* name : kDurabilityPragmas) {
        // The program sets these itself, once a database is migrated.
        if (same_name(arg1, name) && arg2 && !(c->program_writes_ && !trigger)) {
          c->refusal_ = std::string("pages may not change ") + name;
          return SQLITE_DENY;
        }
      }
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      for (const char* name : {"fts3_tokenizer", "load_extension", "readfile", "writefile", "edit"})
        if (same_name(arg2, name)) return SQLITE_DENY;
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

namespace {

// How often (in virtual machine steps) a running statement checks its time limit.
constexpr int kProgressSteps = 1000;

// Prepares the first statement of `text`; `rest` receives what follows it. A null
// statement means the text held only white space or comments.
// `refusal` is the authorizer's reason, cleared before and added to a refusal's text.
Result<Stmt> prepare_next(sqlite3* db, std::string_view text, std::string_view& rest, std::string& refusal) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return make_error("the query is too long");
  refusal.clear();
  int rc = sqlite3_prepare_v3(db, text.data(), static_cast<int>(text.size()), 0, &raw, &tail);
  Stmt stmt(raw);
  if (rc != SQLITE_OK) {
    if (rc == SQLITE_AUTH && !refusal.empty()) return make_error(db_error(db).message + ": " + refusal);
    return db_error(db);
  }
  // SQLite reads no further than a NUL byte and leaves the rest there: refused, as
  // the text after it would otherwise be dropped unread or be read again forever.
  if (tail && tail < text.data() + text.size() && *tail == '\0') return make_error("the query holds a NUL byte");
  rest = tail ? text.substr(static_cast<std::size_t>(tail - text.data())) : std::string_view{};
  return stmt;
}

Result<Stmt> prepare_single(sqlite3* db, std::string_view query, std::string& refusal) {
  std::string_view rest;
  auto stmt = prepare_next(db, query, rest, refusal);
  if (!stmt) return stmt.error();
  if (!*stmt) return make_error("the query holds no statement");
  std::string_view after;
  // Anything after the first statement but white space and comments, even text
  // that does not prepare, is a second statement.
  auto next = prepare_next(db, rest, after, refusal);
  if (!next || *next) return make_error("the query holds more than one statement");
  return stmt;
}

Status bind_value(sqlite3* db, sqlite3_stmt* st, int index, const Json& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(st, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int64(st, index, v.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(st, index, v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return make_error("value " + std::to_string(index) + " is an integer too large for the database");
      rc = sqlite3_bind_int64(st, index, static_cast<std::int64_t>(u));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(st, index, v.get<double>());
      break;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      // Lists and objects are stored as their JSON text.
      const std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
      rc = sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return db_error(db);
  return ok();
}

Status bind_all(sqlite3* db, sqlite3_stmt* st, const std::vector<Json>& values) {
  const int expected = sqlite3_bind_parameter_count(st);
  if (static_cast<std::size_t>(expected) != values.size())
    return make_error("the query has " + std::to_string(expected) + " parameters but " + std::to_string(values.size()) +
                      " values were given");
  for (std::size_t i = 0; i < values.size(); ++i)
    if (auto s = bind_value(db, st, static_cast<int>(i + 1), values[i]); !s) return s;
  return ok();
}

Json column_value(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(st, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(st, i);
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      return is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
      const int n = sqlite3_column_bytes(st, i);
      Json bytes = Json::array();
      for (int k = 0; k < n; ++k) bytes.push_back(p[k]);
      return bytes;
    }
    default:
      return nullptr;
  }
}

std::vector<std::string> column_names(sqlite3_stmt* st) {
  std::vector<std::string> names;
  const int columns = sqlite3_column_count(st);
  for (int i = 0; i < columns; ++i) {
    const char* n = sqlite3_column_name(st, i);
    names.emplace_back(n ? n : "");
  }
  return names;
}

// Writes UTF-8 in, ASCII out: every other character as a \u escape.
using AsciiWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>>;

// Printable ASCII without quote or backslash: JSON text as it is.
bool is_plain_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

void write_text(AsciiWriter& out, std::string_view text, std::string& scratch) {
  // Most texts need no escape: copied whole, where the writer would transcode them
  // character by character.
  if (is_plain_ascii(text)) {
    scratch.assign(1, '"');
    scratch.append(text);
    scratch.push_back('"');
    out.RawValue(scratch.data(), scratch.size(), rapidjson::kStringType);
  } else if (is_valid_utf8(text)) {
    out.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  } else {
    const std::string fixed = lossy_utf8(text);
    out.String(fixed.data(), static_cast<rapidjson::SizeType>(fixed.size()));
  }
}

void write_column(AsciiWriter& out, sqlite3_stmt* st, int i, std::string& scratch) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      out.Int64(sqlite3_column_int64(st, i));
      return;
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(st, i);
      if (std::isfinite(d))
        out.Double(d);
      else
        out.Null();
      return;
    }
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      write_text(out, std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i))), scratch);
      return;
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
      const int n = sqlite3_column_bytes(st, i);
      out.StartArray();
      for (int k = 0; k < n; ++k) out.Uint(p[k]);
      out.EndArray();
      return;
    }
    default:
      out.Null();
      return;
  }
}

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
  // library refuses in untrusted schemas. The authorizer below refuses the dangerous
  // functions wherever they appear, triggers and views included, and no page can
  // write the schema table.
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

Result<std::vector<Json>> Connection::select(std::string_view query, const std::vector<Json>& values) {
  if (stopped_) return failure();
  auto stmt = prepare_single(db_, query, refusal_);
  if (!stmt) return stopped_ ? failure() : stmt.error();
  sqlite3_stmt* st = stmt->get();
  if (auto s = bind_all(db_, st, values); !s) return s.error();
  const auto names = column_names(st);
  const int columns = static_cast<int>(names.size());
  std::vector<Json> rows;
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return failure();
    Json row = Json::object();
    for (int i = 0; i < columns; ++i) row[names[static_cast<std::size_t>(i)]] = column_value(st, i);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::string> Connection::select_json(std::string_view query, const std::vector<Json>& values, RowShape shape) {
  if (stopped_) return failure();
  auto stmt = prepare_single(db_, query, refusal_);
  if (!stmt) return stopped_ ? failure() : stmt.error();
  sqlite3_stmt* st = stmt->get();
  if (auto s = bind_all(db_, st, values); !s) return s.error();
  const int columns = sqlite3_column_count(st);
  // Each column's key, quoted and escaped once for every row.
  std::vector<std::string> keys;
  if (shape == RowShape::objects) {
    for (const auto& n : column_names(st)) {
      rapidjson::StringBuffer key;
      AsciiWriter w(key);
      const std::string name = is_valid_utf8(n) ? n : lossy_utf8(n);
      w.String(name.data(), static_cast<rapidjson::SizeType>(name.size()));
      keys.emplace_back(key.GetString(), key.GetSize());
    }
  }
  rapidjson::StringBuffer buffer;
  AsciiWriter out(buffer);
  std::string scratch;
  out.StartArray();
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return failure();
    if (shape == RowShape::objects) {
      out.StartObject();
      for (int i = 0; i < columns; ++i) {
        const auto& key = keys[static_cast<std::size_t>(i)];
        out.RawValue(key.data(), key.size(), rapidjson::kStringType);
        write_column(out, st, i, scratch);
      }
      out.EndObject();
    } else {
      out.StartArray();
      for (int i = 0; i < columns; ++i) write_column(out, st, i, scratch);
      out.EndArray();
    }
  }
  out.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

Result<ExecResult> Connection::execute(std::string_view query, const std::vector<Json>& values) {
  if (stopped_) return failure();
  auto stmt = prepare_single(db_, query, refusal_);
  if (!stmt) return stopped_ ? failure() : stmt.error();
  sqlite3_stmt* st = stmt->get();
  if (auto s = bind_all(db_, st, values); !s) return s.error();
  const auto before = sqlite3_total_changes64(db_);
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return failure();
  }
  ExecResult r;
  // changes() keeps the count of the last data change, so only trust it when this
  // statement changed something.
  r.rows_affected = sqlite3_total_changes64(db_) != before ? sqlite3_changes64(db_) : 0;
  r.last_insert_id = sqlite3_last_insert_rowid(db_);
  return r;
}

Status Connection::run_script(std::string_view sql) {
  if (stopped_) return failure();
  std::string_view rest = sql;
  while (!rest.empty()) {
    std::string_view after;
    auto stmt = prepare_next(db_, rest, after, refusal_);
    if (!stmt) return stopped_ ? failure() : stmt.error();
    rest = after;
    if (!*stmt) continue;
    for (;;) {
      int rc = sqlite3_step(stmt->get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return failure();
    }
  }
  return ok();
}

Status Connection::transaction(const std::function<Status(Connection&)>& body) {
  if (auto s = run_script("BEGIN IMMEDIATE"); !s) return s;
  auto s = body(*this);
  if (s) s = run_script("COMMIT");
  if (!s) {
    // The rollback runs even when the time limit has passed.
    const auto deadline = std::exchange(deadline_, std::nullopt);
    if (!sqlite3_get_autocommit(db_)) (void)run_script("ROLLBACK");
    deadline_ = deadline;
    return s;
  }
  return ok();
}

Result<std::vector<ExecResult>> Connection::batch(const std::vector<Statement>& statements) {
  std::vector<ExecResult> results;
  results.reserve(statements.size());
  auto s = transaction([&](Connection& c) -> Status {
    for (const auto& st : statements) {
      auto r = c.execute(st.query, st.values);
      if (!r) return r.error();
      results.push_back(*r);
    }
    return ok();
  });
  if (!s) return s.error();
  return results;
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
