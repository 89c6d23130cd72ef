// The connection's statements: preparing one at a time, binding, rows as values or
// as JSON text written while stepping, scripts, transactions and batches.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include "shell/plugins/sql/connection.hpp"
#include "shell/plugins/sql/sqlite_error.hpp"
#include "shell/utf8.hpp"

namespace halvora::shell::sql {

namespace {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// Prepares the first statement of `text`; `rest` receives what follows it. A null
// statement means the text held only white space or comments.
// `refusal` is the authorizer's reason, cleared before and added to a refusal's text.
Result<Stmt> prepare_next(sqlite3* db, std::string_view text, std::string_view& rest, std::string& refusal) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // sqlite3_prepare_v3 takes the length as an int, so a size over 2147483647 would not survive the
  // cast below.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return make_error("the query is too long");
  refusal.clear();
  int rc = sqlite3_prepare_v3(db, text.data(), static_cast<int>(text.size()), 0, &raw, &tail);
  Stmt stmt(raw);
  if (rc != SQLITE_OK) {
    // Only a refusal with a recorded reason gets it appended; ATTACH, for one, is denied without a
    // reason and keeps the plain error.
    if (rc == SQLITE_AUTH && !refusal.empty()) return make_error(db_error(db).message + ": " + refusal);
    return db_error(db);
  }
  // SQLite reads no further than a NUL byte and leaves the rest there: refused, as
  // the text after it would otherwise be dropped unread or be read again forever.
  if (tail && tail < text.data() + text.size() && *tail == '\0') return make_error("the query holds a NUL byte");
  // For "SELECT 1; SELECT 2" the tail sits at offset 9, so `rest` becomes " SELECT 2", a view into
  // the caller's text.
  rest = tail ? text.substr(static_cast<std::size_t>(tail - text.data())) : std::string_view{};
  return stmt;
}

// Prepares twice: the first call yields the statement, the second only tests what follows it.
// "SELECT 1; -- done" passes, since the second call gives a null statement; "SELECT 1; SELECT" is
// refused because the second call fails.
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
      // SQLite's integers are signed 64-bit: 9223372036854775807 still fits, and one more would
      // turn negative in the cast.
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
      // SQLITE_TRANSIENT has SQLite copy the text now; `s` is gone when this case ends, before the
      // statement is stepped.
      rc = sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return db_error(db);
  return ok();
}

Status bind_all(sqlite3* db, sqlite3_stmt* st, const std::vector<Json>& values) {
  // This is the highest parameter number, not the count of question marks: ?1 used twice expects
  // one value, ?3 alone expects three. SQLite would read a parameter left unbound as NULL without
  // complaint, hence the check.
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
      // The text is fetched before its byte count: fetching may convert it to UTF-8, and the count
      // must be that of the converted text.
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
  // Bytes above 0x7f fail the first test where char is signed and the second where it is unsigned.
  // Empty text passes and is written as a pair of quotes.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

void write_text(AsciiWriter& out, std::string_view text, std::string& scratch) {
  // Most texts need no escape: copied whole, where the writer would transcode them
  // character by character.
  if (is_plain_ascii(text)) {
    // `scratch` is the caller's and keeps its capacity between calls, which saves an allocation
    // for each long text.
    scratch.assign(1, '"');
    scratch.append(text);
    scratch.push_back('"');
    out.RawValue(scratch.data(), scratch.size(), rapidjson::kStringType);
  } else if (is_valid_utf8(text)) {
    out.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  } else {
    // The writer cannot transcode malformed UTF-8, so the bytes are repaired first.
    const std::string fixed = lossy_utf8(text);
    out.String(fixed.data(), static_cast<rapidjson::SizeType>(fixed.size()));
  }
}

// Counterpart of column_value for the writer. Each case must emit exactly one value: inside an
// object the writer counts key, value, key, value, so a missing one would put the next key in a
// value's place.
void write_column(AsciiWriter& out, sqlite3_stmt* st, int i, std::string& scratch) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      out.Int64(sqlite3_column_int64(st, i));
      return;
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(st, i);
      // JSON has no infinity, and by default the writer refuses one without writing anything,
      // which would leave a key without its value.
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

Result<std::vector<Json>> Connection::select(std::string_view query, const std::vector<Json>& values) {
  if (stopped_) return failure();
  auto stmt = prepare_single(db_, query, refusal_);
  // A stop that lands while the query is being prepared is reported as the stop, not as the error
  // it caused in SQLite.
  if (!stmt) return stopped_ ? failure() : stmt.error();
  sqlite3_stmt* st = stmt->get();
  if (auto s = bind_all(db_, st, values); !s) return s.error();
  const auto names = column_names(st);
  const int columns = static_cast<int>(names.size());
  std::vector<Json> rows;
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    // An error midway discards the rows read so far: the caller gets the whole result or an error.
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
  // The arrays shape needs no keys, so none are built. Columns id and name give
  // [{"id":1,"name":"a"}] as objects and [[1,"a"]] as arrays.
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
        // The key already has its quotes and escapes, so it goes in raw; kStringType meets the
        // writer's rule that a key is a string, and the writer still adds the comma and colon.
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
  // A running total for the connection. If an INSERT of 3 rows takes it from 10 to 13, 3 is
  // reported; a CREATE TABLE after it leaves 13, so 0 is reported where sqlite3_changes64 alone
  // would still say 3.
  const auto before = sqlite3_total_changes64(db_);
  for (;;) {
    // A statement with RETURNING yields rows; they are passed over so that it runs to its end.
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return failure();
  }
  ExecResult r;
  // changes() keeps the count of the last data change, so only trust it when this
  // statement changed something.
  r.rows_affected = sqlite3_total_changes64(db_) != before ? sqlite3_changes64(db_) : 0;
  // Belongs to the connection, not to this statement: after an UPDATE it still holds the rowid of
  // an earlier INSERT, or 0 if there was none.
  r.last_insert_id = sqlite3_last_insert_rowid(db_);
  return r;
}

Status Connection::run_script(std::string_view sql) {
  if (stopped_) return failure();
  std::string_view rest = sql;
  // Each statement is prepared only after the one before it has run, so a script may create a
  // table and then fill it. On a failure the earlier statements stay done unless a surrounding
  // transaction undoes them.
  while (!rest.empty()) {
    std::string_view after;
    auto stmt = prepare_next(db_, rest, after, refusal_);
    if (!stmt) return stopped_ ? failure() : stmt.error();
    // Advanced before the null check: a stretch of white space or comments would otherwise be
    // prepared again without end.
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
  // IMMEDIATE takes the write lock here, so a busy database fails before `body` runs, not halfway
  // through. Inside an open transaction BEGIN fails and this returns at once, without touching the
  // outer one.
  if (auto s = run_script("BEGIN IMMEDIATE"); !s) return s;
  auto s = body(*this);
  if (s) s = run_script("COMMIT");
  if (!s) {
    // The rollback runs even when the time limit has passed.
    const auto deadline = std::exchange(deadline_, std::nullopt);
    // On some errors, such as a full disk, SQLite may already have ended the transaction, and a
    // ROLLBACK would then fail. Its result is dropped so that the caller sees the first error.
    if (!sqlite3_get_autocommit(db_)) (void)run_script("ROLLBACK");
    deadline_ = deadline;
    return s;
  }
  return ok();
}

Result<std::vector<ExecResult>> Connection::batch(const std::vector<Statement>& statements) {
  std::vector<ExecResult> results;
  results.reserve(statements.size());
  // `results` gains one entry per statement, in order. When one fails, the entries gathered so far
  // are not returned, since the rollback undoes the changes they describe. An empty list gives an
  // empty result.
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

}  // namespace halvora::shell::sql
