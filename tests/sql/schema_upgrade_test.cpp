/*
 * Drives the migration runner over real SQLite files in temporary folders and checks what it
 * leaves behind. Databases are first put into a chosen state, by a shortened or extended migration
 * list or by raw SQL, then closed and reopened so that the second run sees only what reached the
 * file. Successful upgrades are judged by their schema and ledger, refusals by exact message text
 * and unchanged bytes. The last test runs one sequence of statements against the stored message
 * counts, each step building on the rows left by the one before.
 */
#include "schema_support.hpp"

namespace halvora::sql_tests {
namespace {

using shell::sql::app_migrations;
using shell::sql::Migration;

TEST(SchemaUpgrade, FromEveryEarlierVersionToTheLast) {
  std::string golden;
  {
    TempDir d;
    auto c = open_db(d.path / "x.db");
    ASSERT_TRUE(c->migrate(app_migrations()));
    golden = describe_schema(*c);
  }
  // Stops at 15 because a database at 16 is the golden one itself; k = 0 starts from an empty
  // migration list.
  for (std::size_t k = 0; k < 16; ++k) {
    SCOPED_TRACE("left at version " + std::to_string(k));
    TempDir d;
    {
      auto c = open_db(d.path / "x.db");
      ASSERT_TRUE(c->migrate(first_migrations(k)));
      // For k = 0 this also requires the ledger table to exist after an empty run, since the query
      // would otherwise fail.
      EXPECT_EQ(one(*c, "SELECT count(*) FROM _halvora_migrations"), static_cast<int>(k));
    }
    auto c = open_db(d.path / "x.db");
    auto s = c->migrate(app_migrations());
    ASSERT_TRUE(s.has_value()) << s.message();
    EXPECT_EQ(describe_schema(*c), golden);
    EXPECT_EQ(one(*c, "SELECT group_concat(version) FROM _halvora_migrations"),
              "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
  }
}

TEST(SchemaUpgrade, AFailingMigrationIsRolledBackAndStops) {
  TempDir d;
  auto c = open_db(d.path / "x.db");
  auto list = app_migrations();
  // The first statement is valid and the second is not, so t17 would survive if the migration were
  // not undone as a whole.
  list.push_back({17, "broken", "CREATE TABLE t17 (x);\nINSERT INTO nowhere VALUES (1);"});
  // Valid by itself, so t18 could be missing only because the run stopped at 17.
  list.push_back({18, "after", "CREATE TABLE t18 (x);"});
  auto s = c->migrate(list);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.message(),
            "migration 17 (broken) failed: error returned from database: (code: 1) no such table: nowhere");
  EXPECT_EQ(one(*c, "SELECT count(*) FROM sqlite_master WHERE name IN ('t17', 't18')"), 0);
  // The failure undoes 17 alone: the sixteen migrations applied earlier in the same call stay
  // recorded.
  EXPECT_EQ(one(*c, "SELECT max(version) FROM _halvora_migrations"), 16);
}

// A database that a newer program migrated further is not used with a schema this
// program does not know: it is refused with the unknown migration named and its
// bytes untouched, rows included.
TEST(SchemaUpgrade, ADatabaseFromANewerProgramIsRefusedAndLeftAsItIs) {
  auto newer = app_migrations();
  newer.push_back({17, "split_products", "ALTER TABLE products RENAME TO catalogue;"});
  struct Case {
    std::vector<Migration> written_by;
    std::vector<Migration> opened_by;
    std::string unknown;
  };
  // In the second case the file holds 1 to 16 and the opener knows 1 to 13, so 14, 15 and 16 are
  // all unknown and the message has to name the lowest.
  const Case cases[] = {
      {newer, app_migrations(), "17 (split_products)"},
      {app_migrations(), first_migrations(13), "14 (add_memory_rank_index)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unknown);
    TempDir d;
    const fs::path file = d.path / "x.db";
    {
      auto db = open_db(file);
      ASSERT_TRUE(db->migrate(c.written_by));
      exec(*db, "INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c1', 'Kept', 1, 1)");
    }
    // Read once the writer's connection is closed, and compared below after the refused one is
    // closed too, so a write made while opening or closing would also show.
    const std::string before = read_bytes(file);
    {
      auto db = open_db(file);
      auto s = db->migrate(c.opened_by);
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.message(), "the database has migration " + c.unknown +
                                 ", which this version of the program does not know: it was written by a newer "
                                 "version and is left unchanged");
    }
    EXPECT_EQ(read_bytes(file), before);
  }
}

// A record of applied migrations that another writer left with values that are not
// migration numbers is refused as such, and the file keeps its bytes.
TEST(SchemaUpgrade, ALedgerWithValuesThatAreNotVersionsIsRefused) {
  // Spliced in as SQL literals: a text, a null, a blob, a fraction, and an integer above
  // 2147483647, the largest a 32-bit int holds.
  for (const char* value : {"'one'", "NULL", "x'01'", "1.5", "99999999999"}) {
    SCOPED_TRACE(value);
    TempDir d;
    const fs::path file = d.path / "x.db";
    // The columns have no declared type, so SQLite stores each value as given. With INTEGER
    // PRIMARY KEY, 'one' would be rejected and NULL replaced by a generated row id.
    exec_unguarded(file, std::string("CREATE TABLE _halvora_migrations (version, description, applied_at);"
                                     "INSERT INTO _halvora_migrations VALUES (") +
                             value + ", 'odd', 0)");
    const std::string before = read_bytes(file);
    {
      auto db = open_db(file);
      auto s = db->migrate(app_migrations());
      ASSERT_FALSE(s.has_value());
      // rfind with position 0 matches only at the start, making this a prefix test; how the odd
      // value itself is printed is left open.
      EXPECT_EQ(s.message().rfind("the database's record of applied migrations holds ", 0), 0u) << s.message();
      EXPECT_NE(s.message().find(", which is not a migration number; the database is left unchanged"),
                std::string::npos)
          << s.message();
    }
    EXPECT_EQ(read_bytes(file), before);
  }
}

// Column names are not case-sensitive: a record whose column another writer spelt
// differently reads the same.
TEST(SchemaUpgrade, ALedgerColumnSpeltInCapitalsIsRead) {
  TempDir d;
  exec_unguarded(d.path / "x.db",
                 "CREATE TABLE _halvora_migrations (Version INTEGER PRIMARY KEY, description TEXT, applied_at TEXT);"
                 "INSERT INTO _halvora_migrations VALUES (1, 'first', 0);");
  auto db = open_db(d.path / "x.db");
  auto versions = db->applied_versions();
  ASSERT_TRUE(versions.has_value()) << versions.message();
  EXPECT_EQ(*versions, std::vector<int>{1});
}

// The list reads each conversation's count from its row: it must stay what counting the
// messages gives, whatever changes them, and be filled for rows an older version wrote.
TEST(SchemaUpgrade, TheMessageCountIsFilledAndFollowsEveryChange) {
  TempDir d;
  // Lists each conversation whose stored count differs from the real one, as id:stored/actual, so
  // a:3/2 means 3 stored but 2 rows found. With no difference group_concat has no rows to join and
  // gives NULL, which is what the loop expects.
  const std::string drift =
      "SELECT group_concat(id || ':' || message_count || '/' || (SELECT count(*) FROM messages m WHERE "
      "m.conversation_id = c.id)) FROM conversations c WHERE message_count IS NOT (SELECT count(*) FROM messages m "
      "WHERE m.conversation_id = c.id)";
  const std::string msg = "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES ";
  {
    auto c = open_db(d.path / "x.db");
    // Stops two migrations short, so the rows below are already there when the upgrade runs.
    ASSERT_TRUE(c->migrate(first_migrations(14)));
    exec(*c, "INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('a', 't', 1, 1), ('b', 't', 1, 1)");
    exec(*c, msg + "('m1', 'a', 'user', 'x', 2), ('m2', 'a', 'assistant', 'y', 3), ('m3', 'a', 'user', 'z', 4)");
  }
  auto c = open_db(d.path / "x.db");
  ASSERT_TRUE(c->migrate(app_migrations()));
  // A conversation without messages must get 0, not NULL: joining a NULL count would make the
  // whole item NULL and b would drop out of the list.
  EXPECT_EQ(one(*c, "SELECT group_concat(id || '=' || message_count) FROM conversations WHERE id IN ('a', 'b')"),
            "a=3,b=0");
  // The order matters, as later statements reuse ids left by earlier ones. After the first three,
  // a holds m3 and b holds m4 and m2. When m5, by then in b, takes the id m6, the m6 row of a is
  // replaced, leaving one message in each; taking the id m3 next removes the last message of a, so
  // the counts become 0 and 1.
  const std::vector<std::string> changes = {
      msg + "('m4', 'b', 'user', 'x', 5)",
      "DELETE FROM messages WHERE id = 'm1'",
      "UPDATE messages SET conversation_id = 'b' WHERE id = 'm2'",
      "UPDATE messages SET content = 'edited', timestamp = 9 WHERE id = 'm3'",
      "DELETE FROM messages WHERE conversation_id = 'b'",
      msg + "('m5', 'a', 'user', 'x', 6) ON CONFLICT(id) DO UPDATE SET content = excluded.content",
      msg + "('m5', 'a', 'user', 'again', 7) ON CONFLICT(id) DO UPDATE SET content = excluded.content",
      // REPLACE deletes the row it conflicts with and fires no delete trigger for it.
      "INSERT OR REPLACE INTO messages (id, conversation_id, role, content, timestamp) VALUES ('m5', 'a', 'user', "
      "'replaced', 8)",
      "REPLACE INTO messages (id, conversation_id, role, content, timestamp) VALUES ('m5', 'b', 'user', 'over', 9)",
      "INSERT OR IGNORE INTO messages (id, conversation_id, role, content, timestamp) VALUES ('m5', 'a', 'user', "
      "'kept out', 10)",
      msg + "('m6', 'a', 'user', 'x', 11)",
      "UPDATE OR REPLACE messages SET id = 'm6' WHERE id = 'm5'",
      "UPDATE OR REPLACE messages SET id = 'm3', conversation_id = 'b' WHERE id = 'm6'",
      msg + "('m7', 'a', 'user', 'x', 12), ('m8', 'a', 'assistant', 'y', 13)",
      "UPDATE messages SET conversation_id = 'b'",
      "DELETE FROM conversations WHERE id = 'b'",
      "DELETE FROM messages",
  };
  // Checked after every statement, because a wrong count could be cancelled out by a later change.
  for (const auto& sql : changes) {
    exec(*c, sql);
    EXPECT_TRUE(one(*c, drift).is_null()) << sql << " -> " << one(*c, drift);
  }
  // The drift query would also be NULL with no conversations left, so this confirms that a still
  // exists.
  EXPECT_EQ(one(*c, "SELECT message_count FROM conversations WHERE id = 'a'"), 0);
}

}  // namespace
}  // namespace halvora::sql_tests
