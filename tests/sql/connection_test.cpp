// The connection on its own: the values it binds and answers, and what it refuses pages.
#include "sql_support.hpp"

namespace halvora::sql_tests {
namespace {

// Gives each test a new database of its own. It is a file on disk, so that a test can open it a
// second time and act as another process.
class ConnectionValues : public ::testing::Test {
 protected:
  void SetUp() override { db = open_db(dir.path / "v.db"); }
  // Declared before db because members are destroyed in reverse order: the connection closes
  // first, and only then does its directory go.
  TempDir dir;
  std::unique_ptr<Connection> db;
};

TEST_F(ConnectionValues, BindsJsonAndAnswersRowsByColumn) {
  // The columns have no declared type, so SQLite converts nothing on the way in and the answer
  // shows what was really bound.
  exec(*db, "CREATE TABLE t (id INTEGER PRIMARY KEY, a, b, c, d, e, f, g)");
  auto r = db->execute("INSERT INTO t (a, b, c, d, e, f, g) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {nullptr, true, -42, 1.5, "text \xC3\xA9", Json::array({1, "x"}), Json{{"k", 1}}});
  ASSERT_TRUE(r.has_value()) << r.message();
  EXPECT_EQ(r->rows_affected, 1);
  EXPECT_EQ(r->last_insert_id, 1);
  // Arrays and objects are bound as their JSON text, so they come back as strings and not as
  // trees; typeof(f) confirms it. A bool comes back as the integer 1, and a blob as an array of
  // its byte values.
  auto got = rows(*db, "SELECT a, b, c, d, e, f, g, typeof(f) AS tf, x'00ff' AS blob FROM t");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(
      got[0].dump(),
      R"({"a":null,"b":1,"c":-42,"d":1.5,"e":"text é","f":"[1,\"x\"]","g":"{\"k\":1}","tf":"text","blob":[0,255]})");
  EXPECT_EQ(rows(*db, "SELECT id FROM t WHERE id = ?", {2}).size(), 0u);
}

// The pages' answers are written as text while stepping; they must read back as the
// rows themselves, in ASCII whatever the stored text holds.
TEST_F(ConnectionValues, RowsAsJsonTextReadBackAsTheRows) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT 'plain' AS v", R"("plain")"},
      {"SELECT 'caf\xC3\xA9 \xE2\x82\xAC' AS v", R"("caf\u00E9 \u20AC")"},
      {"SELECT '\xF0\x9F\x98\x80' AS v", R"("\uD83D\uDE00")"},             // outside the BMP: a pair
      {"SELECT CAST(x'61ff62' AS TEXT) AS v", R"("a\uFFFDb")"},            // not UTF-8
      {"SELECT CAST(x'eda080' AS TEXT) AS v", R"("\uFFFD\uFFFD\uFFFD")"},  // an encoded surrogate
      {"SELECT CAST(x'610062' AS TEXT) AS v", R"("a\u0000b")"},            // a NUL inside
      {"SELECT 'quote \" back \\ tab' || char(9) AS v", R"("quote \" back \\ tab\t")"},
      {"SELECT 9e999 AS v", "null"},
      {"SELECT 0.1 AS v", "0.1"},
      {"SELECT -9223372036854775808 AS v", "-9223372036854775808"},
      {"SELECT x'00ff' AS v", "[0,255]"},
      {"SELECT NULL AS v", "null"},
      {"SELECT '' AS v", R"("")"},
      {"SELECT 'a' || char(127) || 'b' AS v", "\"a\x7F" "b\""},  // DEL needs no escape
      {"SELECT 'line' || char(10) || 'next' AS v", R"("line\nnext")"},
  };
  for (const auto& [query, value] : cases) {
    auto text = db->select_json(query, {});
    ASSERT_TRUE(text.has_value()) << query << ": " << text.message();
    EXPECT_EQ(*text, "[{\"v\":" + value + "}]") << query;
    // The arrays shape leaves the column names out, but the values must be escaped in the same way
    // as in the object shape.
    auto values = db->select_json(query, {}, Connection::RowShape::arrays);
    ASSERT_TRUE(values.has_value()) << query << ": " << values.message();
    EXPECT_EQ(*values, "[[" + value + "]]") << query;
    auto tree = db->select(query, {});
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(Json::parse(*text).dump(), Json(*tree).dump()) << query;  // the tree holds inf, which dumps as null
  }
  // Column names are escaped like values, and a query without rows still answers an empty array
  // rather than an empty text.
  EXPECT_EQ(db->select_json("SELECT 1 AS \"n\xC3\xA4me\", 2 AS b WHERE 0", {}).value(), "[]");
  EXPECT_EQ(db->select_json("SELECT 1 AS \"n\xC3\xA4me\", ? AS b", {"x"}).value(), R"([{"n\u00E4me":1,"b":"x"}])");
  EXPECT_EQ(db->select_json("SELECT 1 AS \"a\"\"b\", 'x' AS \"c\\d\" UNION ALL SELECT 2, 'y\"z'", {}).value(),
            R"([{"a\"b":1,"c\\d":"x"},{"a\"b":2,"c\\d":"y\"z"}])");
  EXPECT_EQ(db->select_json("SELECT 1 AS a, 'x' AS a UNION ALL SELECT 2, NULL", {}, Connection::RowShape::arrays).value(),
            R"([[1,"x"],[2,null]])");  // by position, so even twice the same name
  EXPECT_EQ(db->select_json("SELECT 1 AS a WHERE 0", {}, Connection::RowShape::arrays).value(), "[]");
  EXPECT_EQ(db->select_json("SELECT * FROM missing", {}).message(),
            "error returned from database: (code: 1) no such table: missing");
}

TEST_F(ConnectionValues, CountsOnlyTheStatementsOwnChanges) {
  exec(*db, "CREATE TABLE t (x)");
  auto r = db->execute("INSERT INTO t VALUES (1), (2), (3)", {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->rows_affected, 3);
  EXPECT_EQ(r->last_insert_id, 3);
  // The rows hold 1, 2 and 3, so two of them match x > 1.
  r = db->execute("UPDATE t SET x = x + 1 WHERE x > ?", {1});
  EXPECT_EQ(r->rows_affected, 2);
  // SQLite's own change counter keeps the number of the last INSERT, UPDATE or DELETE. Passed on
  // as it is, it would answer 2 for this CREATE TABLE.
  r = db->execute("CREATE TABLE u (y)", {});
  EXPECT_EQ(r->rows_affected, 0);  // not the count of the update before
  r = db->execute("DELETE FROM t WHERE x = ?", {99});
  EXPECT_EQ(r->rows_affected, 0);
}

TEST_F(ConnectionValues, RefusesWhatPageSqlMayNotDo) {
  struct Case {
    std::string query;
    // Must match the number of parameters in the query exactly; both too few and too many are
    // refused. Error messages count values from 1. The largest unsigned 64-bit integer is refused
    // because SQLite integers are signed and end at 9223372036854775807.
    std::vector<Json> values;
    // Only a part of the message: the loop searches for it anywhere in the answer.
    std::string error;
  };
  // The path is tried both as a literal and as a bound value. The check after the loop that no
  // such file exists shows that neither attempt created it.
  const std::string other = (dir.path / "other.db").string();
  const std::vector<Case> cases = {
      {"ATTACH DATABASE '" + other + "' AS o", {}, "error returned from database: (code: 23) not authorized"},
      {"ATTACH DATABASE ? AS o", {other}, "error returned from database: (code: 23) not authorized"},
      {"SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')", {}, "not authorized"},
      {"SELECT 1; SELECT 2", {}, "the query holds more than one statement"},
      {"SELECT 1; DROP TABLE x", {}, "the query holds more than one statement"},
      {"  -- nothing\n ", {}, "the query holds no statement"},
      {"SELECT ?", {}, "the query has 1 parameters but 0 values were given"},
      {"SELECT ?, ?", {1, 2, 3}, "the query has 2 parameters but 3 values were given"},
      {"SELECT ?", {Json(18446744073709551615ull)}, "value 1 is an integer too large for the database"},
      {"SELEC 1", {}, "error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"DETACH DATABASE main", {}, "not authorized"},
      {"PRAGMA writable_schema = ON", {}, "not authorized"},
      {"PRAGMA main.WRITABLE_SCHEMA = 1", {}, "not authorized"},
      {"PRAGMA writable_schema", {}, "not authorized"},
      {"PRAGMA temp_store_directory = '/tmp'", {}, "not authorized"},
      {"PRAGMA trusted_schema = ON", {}, "not authorized"},
      {"PRAGMA journal_mode = OFF", {}, "not authorized"},
      {"PRAGMA main.journal_mode = off", {}, "not authorized"},
      {"PRAGMA synchronous = OFF", {}, "not authorized"},
      {"PRAGMA synchronous = 0", {}, "not authorized"},
      {"SELECT fts3_tokenizer('simple')", {}, "not authorized"},
      {"SELECT fts3_tokenizer('evil', x'4141414141414141')", {}, "not authorized"},
      {"SELECT p FROM v", {}, "fts3_tokenizer"},                             // refused inside a view too
      {"INSERT INTO f_data VALUES (99, x'00')", {}, "may not be modified"},  // defensive mode
  };
  // Both objects must exist before the cases run. f_data is a table that FTS5 creates behind f,
  // and v can be created although it calls a refused function; the refusal comes when it is read.
  exec(*db, "CREATE VIRTUAL TABLE f USING fts5(x)");
  exec(*db, "CREATE VIEW v AS SELECT fts3_tokenizer('simple') AS p");
  for (const auto& c : cases) {
    const std::string got = exec_error(*db, c.query, c.values);
    EXPECT_NE(got.find(c.error), std::string::npos) << c.query << " -> " << got;
  }
  EXPECT_FALSE(fs::exists(other));
  // Reading the same pragmas still works.
  for (const char* ok_sql : {"PRAGMA journal_mode", "PRAGMA synchronous", "PRAGMA trusted_schema", "PRAGMA mmap_size",
                             "PRAGMA locking_mode", "PRAGMA wal_autocheckpoint"})
    EXPECT_EQ(exec_error(*db, ok_sql), "") << ok_sql;
  // A statement followed by a semicolon and comments is one statement.
  EXPECT_EQ(rows(*db, "SELECT 1 AS one; -- done").size(), 1u);
  // SQLite normally starts with foreign keys off, so the connection has to switch them on itself.
  EXPECT_EQ(one(*db, "PRAGMA foreign_keys"), 1);
}

// A crash during a write must not be able to corrupt the file, nor one page lock
// out the other process: pages read these pragmas, never set them.
TEST_F(ConnectionValues, PagesCannotWeakenDurability) {
  for (const char* query :
       {"PRAGMA journal_mode = MEMORY", "PRAGMA main.journal_mode = memory", "PRAGMA journal_mode = WAL",
        "PRAGMA journal_mode = DELETE", "PRAGMA journal_mode = OFF", "PRAGMA synchronous = OFF",
        "PRAGMA synchronous = 0", "PRAGMA synchronous = NORMAL", "PRAGMA main.SYNCHRONOUS = off",
        "PRAGMA mmap_size = 1073741824", "PRAGMA locking_mode = EXCLUSIVE", "PRAGMA fullfsync = 0",
        "PRAGMA checkpoint_fullfsync = 0", "PRAGMA wal_autocheckpoint = 0", "PRAGMA main.wal_autocheckpoint=-1",
        "PRAGMA wal_autocheckpoint = 100000000"}) {
    const std::string got = exec_error(*db, query);
    // rfind with position 0 matches only at the start, so the message has to begin with this text.
    EXPECT_EQ(got.rfind("error returned from database: (code: 23) not authorized: pages may not change ", 0), 0u)
        << query << " -> " << got;
  }
  // These are the values of a connection that was never changed. The journal is still "delete"
  // because no migration has run on this file yet; migrate is what switches it to a write-ahead
  // log.
  EXPECT_EQ(one(*db, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(one(*db, "PRAGMA synchronous"), 2);  // FULL, the library's default
  EXPECT_EQ(one(*db, "PRAGMA locking_mode"), "normal");
  EXPECT_EQ(one(*db, "PRAGMA mmap_size"), 0);
  EXPECT_EQ(one(*db, "PRAGMA wal_autocheckpoint"), 1000);  // the write-ahead log keeps being folded in
  // The same file still opens from a second connection, as another process would.
  auto other = open_db(dir.path / "v.db");
  ASSERT_TRUE(other);
  // The second connection has to get the write lock and the first has to see the new table; an
  // exclusive lock held by either would make one of these steps fail.
  exec(*other, "CREATE TABLE t (x)");
  EXPECT_EQ(one(*db, "SELECT count(*) FROM t"), 0);
}

// The migration record decides what every later start does, so it is the program's
// alone: pages read it and change nothing named with the program's prefix.
TEST_F(ConnectionValues, TheProgramsOwnTablesAreReadOnlyForPages) {
  // migrate creates the _halvora_migrations table and records version 1, the row that the
  // statements below try to change.
  ASSERT_TRUE(db->migrate({{1, "first", "CREATE TABLE t (x)"}}));
  exec(*db, "CREATE TABLE plain (x)");
  const std::string ledger = "error returned from database: (code: 23) not authorized: the table ";
  // Pairs a statement with the table its refusal must name. Some never touch the rows: a TEMP
  // table or view of the same name would be found before the real one, and a trigger or a unique
  // index could make the program's own insert fail. The last pair shows that the prefix also
  // covers names not in use yet.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"INSERT INTO _halvora_migrations VALUES (9999, 'x', 0)", "_halvora_migrations"},
      {"REPLACE INTO _halvora_migrations VALUES (1, 'x', 0)", "_halvora_migrations"},
      {"INSERT INTO main._HALVORA_MIGRATIONS VALUES (9999, 'x', 0)", "_halvora_migrations"},
      {"DELETE FROM _halvora_migrations WHERE version = 1", "_halvora_migrations"},
      {"DELETE FROM _halvora_migrations", "_halvora_migrations"},
      {"UPDATE _halvora_migrations SET version = 2", "_halvora_migrations"},
      {"DROP TABLE _halvora_migrations", "_halvora_migrations"},
      {"ALTER TABLE _halvora_migrations ADD COLUMN y", "_halvora_migrations"},
      {"ALTER TABLE _halvora_migrations RENAME TO gone", "_halvora_migrations"},
      {"CREATE TRIGGER stop BEFORE INSERT ON _halvora_migrations BEGIN SELECT RAISE(ABORT, 'no'); END",
       "_halvora_migrations"},
      {"CREATE UNIQUE INDEX one_time ON _halvora_migrations (applied_at)", "_halvora_migrations"},
      {"CREATE TEMP TABLE _halvora_migrations (version)", "_halvora_migrations"},
      {"CREATE TEMP VIEW _halvora_migrations AS SELECT 1 AS version", "_halvora_migrations"},
      {"CREATE TABLE _halvora_other (x)", "_halvora_other"},
  };
  for (const auto& [query, table] : cases) {
    const std::string got = exec_error(*db, query);
    EXPECT_EQ(got, ledger + table + " belongs to the program and pages may not change it") << query;
  }
  // Nor through a trigger of the page's, whether a page's statement or a migration fires it.
  exec(*db,
       "CREATE TRIGGER sneak AFTER INSERT ON plain BEGIN INSERT INTO _halvora_migrations VALUES (9999, 'x', 0); END");
  // Creating the trigger was allowed; what is refused is the statement that fires it, at the
  // moment the trigger body reaches the program's table.
  EXPECT_EQ(exec_error(*db, "INSERT INTO plain VALUES (1)"),
            ledger + "_halvora_migrations belongs to the program and pages may not change it");
  // Version 1 is already recorded, so only the second migration runs. Its insert fires the
  // trigger, which shows that the protection also holds while a migration's own SQL runs.
  auto s = db->migrate({{1, "first", "CREATE TABLE t (x)"}, {2, "second", "INSERT INTO plain VALUES (2)"}});
  ASSERT_FALSE(s.has_value());
  EXPECT_NE(s.message().find("not authorized: the table _halvora_migrations"), std::string::npos) << s.message();
  EXPECT_EQ(one(*db, "SELECT group_concat(version) FROM _halvora_migrations"), "1");
  // Reading stays open, and the program's own migrations still record themselves.
  EXPECT_EQ(rows(*db, "SELECT version, description FROM _halvora_migrations").size(), 1u);
  exec(*db, "DROP TRIGGER sneak");
  // The failed version was not recorded, so the same list can be run again and now completes.
  ASSERT_TRUE(db->migrate({{1, "first", "CREATE TABLE t (x)"}, {2, "second", "INSERT INTO plain VALUES (2)"}}));
  EXPECT_EQ(one(*db, "SELECT group_concat(version) FROM _halvora_migrations"), "1,2");
  // Once migrate has written its record, the table must be closed to pages again.
  EXPECT_NE(exec_error(*db, "DELETE FROM _halvora_migrations"), "");
}

TEST_F(ConnectionValues, ANulByteInTheTextIsRefused) {
  exec(*db, "CREATE TABLE t (x)");
  // The lengths are given because a string built from a plain literal would end at its first NUL.
  // SQLite also stops reading there, so the text behind it would be dropped without an error.
  for (const std::string query :
       {std::string("SELECT 1\0 junk", 14), std::string("\0SELECT 1", 9), std::string("SELECT 1;\0", 10)})
    EXPECT_EQ(exec_error(*db, query), "the query holds a NUL byte");
  EXPECT_EQ(db->run_script(std::string("INSERT INTO t VALUES (1);\0INSERT INTO t VALUES (2)", 50)).message(),
            "the query holds a NUL byte");
  // With the NUL in front SQLite would see an empty script, and the migration could be recorded as
  // done without creating u.
  EXPECT_FALSE(db->migrate({{1, "nul", std::string("\0CREATE TABLE u (y)", 19)}}));
  // Refused before its first statement ran.
  EXPECT_EQ(rows(*db, "SELECT x FROM t").size(), 0u);
}

TEST_F(ConnectionValues, TransactionRollsBackOnFailure) {
  // UNIQUE makes the second insert fail after the first has succeeded, so a count of 0 proves that
  // the first was undone as well.
  exec(*db, "CREATE TABLE t (x UNIQUE)");
  auto s = db->transaction([](Connection& c) -> Status {
    // Returning the error is what makes transaction roll back; a failed statement whose result was
    // ignored would not reach it.
    if (auto r = c.execute("INSERT INTO t VALUES (1)", {}); !r) return r.error();
    if (auto r = c.execute("INSERT INTO t VALUES (1)", {}); !r) return r.error();
    return ok();
  });
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(one(*db, "SELECT count(*) FROM t"), 0);
  // Also shows that the failed transaction was really closed, since SQLite does not start a
  // transaction inside another.
  ASSERT_TRUE(db->transaction([](Connection& c) -> Status {
    auto r = c.execute("INSERT INTO t VALUES (2)", {});
    return r ? ok() : Status(r.error());
  }));
  EXPECT_EQ(one(*db, "SELECT count(*) FROM t"), 1);
}

// Commits go to a write-ahead log, synced in full: another connection (another
// process's) reads each one as soon as it answered, and a fresh open reads them too.
TEST_F(ConnectionValues, CommitsAreLoggedAheadAndSeenByOtherConnections) {
  EXPECT_EQ(one(*db, "PRAGMA journal_mode"), "delete");
  // An empty list applies nothing, yet migrate still switches the file to the write-ahead log.
  ASSERT_TRUE(db->migrate({}));
  EXPECT_EQ(one(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one(*db, "PRAGMA synchronous"), 2);  // FULL
  exec(*db, "CREATE TABLE t (x)");
  // Opened before the batch is written, so it has to pick up a commit made during its own
  // lifetime.
  auto other = open_db(dir.path / "v.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(db->batch({{"INSERT INTO t VALUES (?)", {1}}, {"INSERT INTO t VALUES (?)", {2}}}).has_value());
  EXPECT_EQ(one(*other, "SELECT sum(x) FROM t"), 3);
  // Both connections are closed before the file is opened again, so the sum of 3 can come only
  // from what was stored on disk.
  other.reset();
  db.reset();
  db = open_db(dir.path / "v.db");
  EXPECT_EQ(one(*db, "SELECT sum(x) FROM t"), 3);
}

}  // namespace
}  // namespace halvora::sql_tests
