#include <chrono>
#include <regex>

#include "sql_support.hpp"

namespace halvora::sql_tests {
namespace {

using shell::sql::app_migrations;
using shell::sql::Migration;

// A readable description of everything the schema defines: tables with their
// columns (type, NOT NULL, default, key), foreign keys and CHECKs, indexes with
// their column order, triggers, and the full-text table's definition.
std::string describe_schema(Connection& c) {
  std::ostringstream out;
  auto objects = rows(c,
                      "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                      "AND name NOT LIKE 'memories_fts_%' ORDER BY type, name");
  for (const auto& o : objects) {
    const std::string type = o["type"], name = o["name"], table = o["tbl_name"];
    const std::string sql = o["sql"].is_string() ? o["sql"].get<std::string>() : "";
    if (type == "table") {
      const bool virt = sql.rfind("CREATE VIRTUAL TABLE", 0) == 0;
      out << "table " << name << (virt ? " (virtual)" : "") << "\n";
      if (virt) out << "  " << std::regex_replace(sql.substr(sql.find("USING")), std::regex("\\s+"), " ") << "\n";
      for (const auto& col : rows(c, "SELECT * FROM pragma_table_xinfo(?)", {name})) {
        out << "  " << col["name"].get<std::string>();
        if (!col["type"].get<std::string>().empty()) out << " " << col["type"].get<std::string>();
        if (col["hidden"] != 0) out << " (hidden)";
        if (col["notnull"] == 1) out << " NOT NULL";
        if (!col["dflt_value"].is_null()) out << " DEFAULT " << col["dflt_value"].get<std::string>();
        if (col["pk"] != 0) out << " PK" << col["pk"].get<int>();
        if (col["pk"] != 0 && sql.find("AUTOINCREMENT") != std::string::npos) out << " AUTOINCREMENT";
        out << "\n";
      }
      for (const auto& fk : rows(c, "SELECT * FROM pragma_foreign_key_list(?) ORDER BY id, seq", {name}))
        out << "  FOREIGN KEY " << fk["from"].get<std::string>() << " -> " << fk["table"].get<std::string>() << "("
            << fk["to"].get<std::string>() << ") ON DELETE " << fk["on_delete"].get<std::string>() << "\n";
      for (const auto& idx : rows(c, "SELECT * FROM pragma_index_list(?) WHERE origin = 'u'", {name}))
        out << "  UNIQUE " << idx["name"].get<std::string>() << "\n";
      if (name == "sqlite_sequence") continue;
      std::regex check("CHECK \\((.*)\\)");
      for (std::sregex_iterator it(sql.begin(), sql.end(), check), end; it != end; ++it)
        out << "  CHECK " << (*it)[1] << "\n";
    } else if (type == "index") {
      out << "index " << name << " ON " << table << " (";
      bool first = true;
      for (const auto& col : rows(c, "SELECT * FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno", {name})) {
        out << (first ? "" : ", ") << col["name"].get<std::string>() << (col["desc"] == 1 ? " DESC" : "");
        first = false;
      }
      out << ")\n";
    } else {
      std::smatch m;
      std::regex when("((?:AFTER|BEFORE) \\w+(?: OF \\w+)?) ON");
      std::regex_search(sql, m, when);
      out << type << " " << name << " " << m[1] << " ON " << table << "\n";
    }
  }
  return out.str();
}

std::vector<Migration> first(std::size_t n) {
  const auto& all = app_migrations();
  return std::vector<Migration>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    db = open_db(dir.path / "Halvora.db");
    ASSERT_TRUE(db);
    auto s = db->migrate(app_migrations());
    ASSERT_TRUE(s.has_value()) << s.message();
  }
  TempDir dir;
  std::unique_ptr<Connection> db;
};

TEST_F(Schema, MatchesTheGoldenDescription) {
  const std::string got = describe_schema(*db);
  if (std::getenv("HALVORA_UPDATE_GOLDEN")) std::ofstream(SCHEMA_GOLDEN) << got;
  EXPECT_EQ(got, read_bytes(SCHEMA_GOLDEN));
}

TEST_F(Schema, HoldsSixteenMigrationsTablesTriggersAndTwentyFiveIndexes) {
  auto ledger = rows(*db, "SELECT version, description FROM _halvora_migrations ORDER BY version");
  ASSERT_EQ(ledger.size(), 16u);
  const std::vector<std::string> names = {"create_system_prompts_table",
                                          "create_chat_history_tables",
                                          "create_business_info_table",
                                          "create_integrations_table",
                                          "create_products_table",
                                          "create_call_sessions_table",
                                          "create_playbook_tables",
                                          "create_memories_table",
                                          "create_rag_sources_table",
                                          "promote_rag_links_table",
                                          "add_product_id_to_conversations",
                                          "add_ai_employee_conversation",
                                          "get_analytics_conversation_metrics",
                                          "add_memory_rank_index",
                                          "add_message_count_to_conversations",
                                          "keep_message_count_through_replace"};
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(ledger[i]["version"], static_cast<int>(i + 1));
    EXPECT_EQ(ledger[i]["description"], names[i]);
  }
  EXPECT_EQ(one(*db,
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                "AND name NOT LIKE 'memories_fts%' AND name != '_halvora_migrations'"),
            14);
  EXPECT_EQ(one(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"), 25);
  EXPECT_EQ(one(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 18);
}

TEST_F(Schema, SecondStartChangesNothing) {
  const fs::path file = dir.path / "Halvora.db";
  db.reset();
  const std::string before = read_bytes(file);
  auto again = open_db(file);
  ASSERT_TRUE(again->migrate(app_migrations()));
  again.reset();
  EXPECT_EQ(read_bytes(file), before);
}

TEST(SchemaUpgrade, FromEveryEarlierVersionToTheLast) {
  std::string golden;
  {
    TempDir d;
    auto c = open_db(d.path / "x.db");
    ASSERT_TRUE(c->migrate(app_migrations()));
    golden = describe_schema(*c);
  }
  for (std::size_t k = 0; k < 16; ++k) {
    SCOPED_TRACE("left at version " + std::to_string(k));
    TempDir d;
    {
      auto c = open_db(d.path / "x.db");
      ASSERT_TRUE(c->migrate(first(k)));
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
  list.push_back({17, "broken", "CREATE TABLE t17 (x);\nINSERT INTO nowhere VALUES (1);"});
  list.push_back({18, "after", "CREATE TABLE t18 (x);"});
  auto s = c->migrate(list);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.message(),
            "migration 17 (broken) failed: error returned from database: (code: 1) no such table: nowhere");
  EXPECT_EQ(one(*c, "SELECT count(*) FROM sqlite_master WHERE name IN ('t17', 't18')"), 0);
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
  const Case cases[] = {
      {newer, app_migrations(), "17 (split_products)"},
      {app_migrations(), first(13), "14 (add_memory_rank_index)"},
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
  for (const char* value : {"'one'", "NULL", "x'01'", "1.5", "99999999999"}) {
    SCOPED_TRACE(value);
    TempDir d;
    const fs::path file = d.path / "x.db";
    exec_unguarded(file, std::string("CREATE TABLE _halvora_migrations (version, description, applied_at);"
                                     "INSERT INTO _halvora_migrations VALUES (") +
                             value + ", 'odd', 0)");
    const std::string before = read_bytes(file);
    {
      auto db = open_db(file);
      auto s = db->migrate(app_migrations());
      ASSERT_FALSE(s.has_value());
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

TEST_F(Schema, Seeds) {
  auto info = rows(*db, "SELECT * FROM business_info");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0]["id"], "default");
  for (const char* col :
       {"company_name", "industry", "website", "description", "target_customer", "value_prop", "company_size"})
    EXPECT_EQ(info[0][col], "") << col;
  EXPECT_EQ(info[0]["created_at"].get<std::int64_t>() % 1000, 0);

  auto integrations =
      rows(*db, "SELECT id, display_name, is_connected, metadata, keychain_key FROM integrations ORDER BY rowid");
  ASSERT_EQ(integrations.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {{"hubspot", "HubSpot"},
                                                                     {"salesforce", "Salesforce"},
                                                                     {"gmail", "Gmail"},
                                                                     {"outlook", "Outlook"},
                                                                     {"pipedrive", "Pipedrive"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(integrations[i]["id"], expected[i].first);
    EXPECT_EQ(integrations[i]["display_name"], expected[i].second);
    EXPECT_EQ(integrations[i]["is_connected"], 0);
    EXPECT_TRUE(integrations[i]["metadata"].is_null());
  }

  auto conv = rows(*db, "SELECT * FROM conversations");
  ASSERT_EQ(conv.size(), 1u);
  EXPECT_EQ(conv[0]["id"], "ai_employee");
  EXPECT_EQ(conv[0]["title"], "AI Employee");
  EXPECT_EQ(conv[0]["language"], "en");
  EXPECT_TRUE(conv[0]["product_id"].is_null());
  const auto created = conv[0]["created_at"].get<std::int64_t>();
  EXPECT_EQ(created % 1000, 0);  // milliseconds, whole seconds
  EXPECT_LE(std::llabs(created - now_ms()), 60'000);
  EXPECT_EQ(conv[0]["updated_at"], created);
}

TEST_F(Schema, DeletedSeedIsNotCreatedAgain) {
  exec(*db, "DELETE FROM conversations WHERE id = 'ai_employee'");
  ASSERT_TRUE(db->migrate(app_migrations()));
  EXPECT_EQ(one(*db, "SELECT count(*) FROM conversations"), 0);
}

TEST_F(Schema, DefaultsOfNowAreWholeSecondsInMilliseconds) {
  exec(*db, "INSERT INTO products (id) VALUES ('p')");
  exec(*db,
       "INSERT INTO rag_sources (id, title, description, source_type, source_value) VALUES ('r', 't', 'd', 'file', "
       "'/x')");
  exec(*db, "INSERT INTO memories (id, content, source_conversation_id) VALUES ('m', 'c', 'x')");
  for (const char* sql : {"SELECT created_at FROM products", "SELECT updated_at FROM products",
                          "SELECT created_at FROM rag_sources", "SELECT created_at FROM memories"}) {
    auto v = one(*db, sql).get<std::int64_t>();
    EXPECT_EQ(v % 1000, 0) << sql;
    EXPECT_LE(std::llabs(v - now_ms()), 60'000) << sql;
  }
  exec(*db, "INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c', 't', 1, 1)");
  EXPECT_EQ(one(*db, "SELECT language FROM conversations WHERE id = 'c'"), "en");
  auto p = rows(*db, "SELECT key_features, use_cases, is_default, is_archived, name FROM products")[0];
  EXPECT_EQ(p, Json::parse(R"({"key_features":"[]","use_cases":"[]","is_default":0,"is_archived":0,"name":""})"));
}

TEST_F(Schema, MessageTriggersMoveTheConversationsTime) {
  exec(*db, "INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c', 't', 500, 500)");
  exec(*db,
       "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES ('m1', 'c', 'user', 'hi', 300)");
  EXPECT_EQ(one(*db, "SELECT updated_at FROM conversations WHERE id = 'c'"), 300);  // moved back
  exec(*db,
       "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES ('m2', 'c', 'assistant', 'yo', "
       "900)");
  EXPECT_EQ(one(*db, "SELECT updated_at FROM conversations WHERE id = 'c'"), 900);
  exec(*db, "UPDATE messages SET content = 'edited' WHERE id = 'm1'");
  EXPECT_EQ(one(*db, "SELECT updated_at FROM conversations WHERE id = 'c'"), 300);
  exec(*db, "UPDATE conversations SET updated_at = 1 WHERE id = 'c'");
  EXPECT_EQ(one(*db, "SELECT updated_at FROM conversations WHERE id = 'c'"), 1);  // no trigger of its own
}

// The list reads each conversation's count from its row: it must stay what counting the
// messages gives, whatever changes them, and be filled for rows an older version wrote.
TEST(SchemaUpgrade, TheMessageCountIsFilledAndFollowsEveryChange) {
  TempDir d;
  const std::string drift =
      "SELECT group_concat(id || ':' || message_count || '/' || (SELECT count(*) FROM messages m WHERE "
      "m.conversation_id = c.id)) FROM conversations c WHERE message_count IS NOT (SELECT count(*) FROM messages m "
      "WHERE m.conversation_id = c.id)";
  const std::string msg = "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES ";
  {
    auto c = open_db(d.path / "x.db");
    ASSERT_TRUE(c->migrate(first(14)));
    exec(*c, "INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('a', 't', 1, 1), ('b', 't', 1, 1)");
    exec(*c, msg + "('m1', 'a', 'user', 'x', 2), ('m2', 'a', 'assistant', 'y', 3), ('m3', 'a', 'user', 'z', 4)");
  }
  auto c = open_db(d.path / "x.db");
  ASSERT_TRUE(c->migrate(app_migrations()));
  EXPECT_EQ(one(*c, "SELECT group_concat(id || '=' || message_count) FROM conversations WHERE id IN ('a', 'b')"),
            "a=3,b=0");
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
  for (const auto& sql : changes) {
    exec(*c, sql);
    EXPECT_TRUE(one(*c, drift).is_null()) << sql << " -> " << one(*c, drift);
  }
  EXPECT_EQ(one(*c, "SELECT message_count FROM conversations WHERE id = 'a'"), 0);
}

TEST_F(Schema, SystemPromptStampOnlyWhenTheUpdateLeftItAlone) {
  exec(*db, "INSERT INTO system_prompts (name, prompt, updated_at) VALUES ('n', 'p', '2000-01-01 00:00:00')");
  exec(*db, "UPDATE system_prompts SET name = 'n2'");
  const std::string stamped = one(*db, "SELECT updated_at FROM system_prompts");
  EXPECT_NE(stamped, "2000-01-01 00:00:00");
  EXPECT_TRUE(std::regex_match(stamped, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << stamped;
  exec(*db, "UPDATE system_prompts SET name = 'n3', updated_at = '2001-02-03 04:05:06'");
  EXPECT_EQ(one(*db, "SELECT updated_at FROM system_prompts"), "2001-02-03 04:05:06");
  exec(*db, "INSERT INTO system_prompts (name, prompt) VALUES ('a', 'b')");
  exec(*db, "DELETE FROM system_prompts WHERE id = 2");
  exec(*db, "INSERT INTO system_prompts (name, prompt) VALUES ('c', 'd')");
  EXPECT_EQ(one(*db, "SELECT max(id) FROM system_prompts"), 3);  // numbers are never reused
}

TEST_F(Schema, UpdatedAtTriggersStampNowAndIgnoreTheWrittenValue) {
  struct Case {
    const char* table;
    const char* insert;
    bool stamps_on_id_change;
  };
  const std::vector<Case> cases = {
      {"business_info", "INSERT INTO business_info (id) VALUES ('k')", false},
      {"integrations", "INSERT INTO integrations (id, display_name) VALUES ('k', 'K')", false},
      {"products", "INSERT INTO products (id) VALUES ('k')", false},
      {"call_sessions", "INSERT INTO call_sessions (id, started_at) VALUES ('k', 1)", false},
      {"playbook_objections", "INSERT INTO playbook_objections (id) VALUES ('k')", false},
      {"playbook_competitors", "INSERT INTO playbook_competitors (id) VALUES ('k')", false},
      {"rag_sources",
       "INSERT INTO rag_sources (id, title, description, source_type, source_value) VALUES ('k', 't', 'd', 'url', 'u')",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string t = c.table;
    exec(*db, c.insert);
    exec(*db, "UPDATE " + t + " SET updated_at = 5 WHERE id = 'k'");
    const auto stamped = one(*db, "SELECT updated_at FROM " + t + " WHERE id = 'k'").get<std::int64_t>();
    EXPECT_NE(stamped, 5);
    EXPECT_EQ(stamped % 1000, 0);
    EXPECT_LE(std::llabs(stamped - now_ms()), 60'000);
    exec(*db, "UPDATE " + t + " SET id = 'k2', updated_at = 5 WHERE id = 'k'");
    const auto after = one(*db, "SELECT updated_at FROM " + t + " WHERE id = 'k2'").get<std::int64_t>();
    if (c.stamps_on_id_change)
      EXPECT_NE(after, 5);
    else
      EXPECT_EQ(after, 5);
  }
  exec(*db, "INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c', 't', 1, 1)");
  exec(
      *db,
      "INSERT INTO call_analytics (id, conversation_id, call_date, created_at, updated_at) VALUES ('a', 'c', 1, 2, 3)");
  exec(*db, "UPDATE call_analytics SET deal_score = 10");
  EXPECT_EQ(one(*db, "SELECT updated_at FROM call_analytics"), 3);
}

TEST_F(Schema, CascadesThroughTheConnection) {
  exec(*db, "INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c', 't', 1, 1)");
  exec(*db, "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES ('m', 'c', 'user', 'x', 2)");
  exec(
      *db,
      "INSERT INTO call_analytics (id, conversation_id, call_date, created_at, updated_at) VALUES ('a', 'c', 1, 1, 1)");
  exec(*db, "INSERT INTO memories (id, content, source_conversation_id) VALUES ('mem', 'fact', 'c')");
  exec(*db, "INSERT INTO products (id) VALUES ('p')");
  exec(*db,
       "INSERT INTO rag_sources (id, title, description, source_type, source_value) VALUES ('r1', 't', 'd', 'file', "
       "'f')");
  exec(*db,
       "INSERT INTO rag_sources (id, title, description, source_type, source_value) VALUES ('r2', 't', 'd', 'file', "
       "'f')");
  exec(*db, "INSERT INTO product_rag_links (product_id, rag_source_id) VALUES ('p', 'r1'), ('p', 'r2')");
  exec(*db, "INSERT INTO playbook_objections (id, product_id) VALUES ('o', 'p')");

  auto r = db->execute("DELETE FROM conversations WHERE id = ?", {"c"});
  ASSERT_TRUE(r.has_value()) << r.message();
  EXPECT_EQ(r->rows_affected, 1);  // the cascaded rows are not counted
  EXPECT_EQ(one(*db, "SELECT count(*) FROM messages"), 0);
  EXPECT_EQ(one(*db, "SELECT count(*) FROM call_analytics"), 0);
  EXPECT_EQ(one(*db, "SELECT count(*) FROM memories"), 1);

  exec(*db, "DELETE FROM rag_sources WHERE id = 'r2'");
  EXPECT_EQ(one(*db, "SELECT group_concat(rag_source_id) FROM product_rag_links"), "r1");
  exec(*db, "DELETE FROM products WHERE id = 'p'");
  EXPECT_EQ(one(*db, "SELECT count(*) FROM product_rag_links"), 0);
  EXPECT_EQ(one(*db, "SELECT product_id FROM playbook_objections"), "p");  // not a foreign key
}

TEST_F(Schema, RefusesWhatTheRulesForbid) {
  exec(*db, "INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c', 't', 1, 1)");
  exec(*db, "INSERT INTO products (id) VALUES ('p')");
  struct Case {
    std::string sql;
    std::string error;  // empty: accepted
  };
  const std::string msg = "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES ";
  const std::string ca =
      "INSERT INTO call_analytics (id, conversation_id, call_date, created_at, updated_at, outcome) VALUES ";
  const std::vector<Case> cases = {
      {msg + "('m1', 'c', 'tool', 'x', 1)", "CHECK constraint failed: role IN ('user', 'assistant', 'system')"},
      {msg + "('m1', 'c', 'user', NULL, 1)", "NOT NULL constraint failed: messages.content"},
      {msg + "('m1', 'nope', 'user', 'x', 1)", "FOREIGN KEY constraint failed"},
      {msg + "('m1', 'c', 'system', 'x', 1)", ""},
      {msg + "('m1', 'c', 'user', 'x', 2)", "UNIQUE constraint failed: messages.id"},
      {"INSERT INTO call_sessions (id, started_at, result_tag) VALUES ('s', 1, 'follow_up')",
       "CHECK constraint failed: result_tag IN ('won', 'lost', 'followup', 'unknown')"},
      {"INSERT INTO call_sessions (id, started_at, result_tag) VALUES ('s', 1, 'followup')", ""},
      {"INSERT INTO rag_sources (id, title, description, source_type, source_value) VALUES ('r', 't', 'd', 'pdf', 'v')",
       "CHECK constraint failed: source_type IN ('url', 'file')"},
      {ca + "('a1', 'c', 1, 1, 1, 'followup')",
       "CHECK constraint failed: outcome IN ('won', 'lost', 'follow_up', 'no_decision', 'unknown')"},
      {ca + "('a1', 'c', 1, 1, 1, NULL)", ""},
      {ca + "('a2', 'c', 1, 1, 1, 'won')", "UNIQUE constraint failed: call_analytics.conversation_id"},
      {ca + "('a3', 'none', 1, 1, 1, 'won')", "FOREIGN KEY constraint failed"},
      {"INSERT INTO product_rag_links (product_id, rag_source_id) VALUES ('p', 'missing')",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('c', 't', 1, 1)",
       "UNIQUE constraint failed: conversations.id"},
      {"INSERT INTO conversations (id, created_at, updated_at) VALUES ('c2', 1, 1)",
       "NOT NULL constraint failed: conversations.title"},
  };
  for (const auto& c : cases) {
    const std::string got = exec_error(*db, c.sql);
    if (c.error.empty())
      EXPECT_EQ(got, "") << c.sql;
    else
      EXPECT_NE(got.find(c.error), std::string::npos) << c.sql << " -> " << got;
  }
}

TEST_F(Schema, FullTextIndexFollowsInsertUpdateAndDelete) {
  auto find = [&](const std::string& word) {
    return rows(*db,
                "SELECT m.id FROM memories_fts JOIN memories m ON m.rowid = memories_fts.rowid WHERE memories_fts "
                "MATCH ?",
                {word})
        .size();
  };
  exec(*db,
       "INSERT INTO memories (id, content, source_conversation_id, tags) VALUES ('m', 'Budget is tight this quarter', "
       "'c', '[\"pricing\"]')");
  EXPECT_EQ(find("budget"), 1u);
  EXPECT_EQ(find("pricing"), 1u);
  exec(*db, "UPDATE memories SET content = 'Timeline slipped to spring', tags = '[\"schedule\"]' WHERE id = 'm'");
  EXPECT_EQ(find("budget"), 0u);
  EXPECT_EQ(find("pricing"), 0u);
  EXPECT_EQ(find("spring"), 1u);
  EXPECT_EQ(find("schedule"), 1u);
  exec(*db, "DELETE FROM memories WHERE id = 'm'");
  EXPECT_EQ(find("spring"), 0u);
  EXPECT_EQ(one(*db, "SELECT count(*) FROM memories_fts"), 0);
  exec(*db, "INSERT INTO memories_fts(memories_fts) VALUES ('integrity-check')");
}

}  // namespace
}  // namespace halvora::sql_tests
