/*
 * Checks the schema that the application's migrations build: its shape, seeds, defaults, triggers,
 * cascades, constraints and full-text index. The fixture migrates a new file in a temporary
 * directory for each test, so a test starts with the seeded rows and nothing from its neighbours.
 * Statements go straight to a Connection, not through the plugin. Times are mostly checked by two
 * properties, whole seconds and closeness to the present, since the exact value cannot be known
 * beforehand.
 */
#include <chrono>
#include <regex>

#include "schema_support.hpp"

namespace halvora::sql_tests {
namespace {

using shell::sql::app_migrations;

// Milliseconds since 1970, the unit of the integer time columns, so the two can be subtracted
// directly.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Schema : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test's body, so the tests can use db without
  // checking it.
  void SetUp() override {
    db = open_db(dir.path / "Halvora.db");
    ASSERT_TRUE(db);
    auto s = db->migrate(app_migrations());
    ASSERT_TRUE(s.has_value()) << s.message();
  }
  // Declared before db so that the connection is closed before the directory is destroyed.
  TempDir dir;
  std::unique_ptr<Connection> db;
};

TEST_F(Schema, MatchesTheGoldenDescription) {
  const std::string got = describe_schema(*db);
  // With the variable set, the file is rewritten first and then compared with itself, so the run
  // passes whatever the schema is. The temporary stream closes at the end of the statement, before
  // the file is read back.
  if (std::getenv("HALVORA_UPDATE_GOLDEN")) std::ofstream(SCHEMA_GOLDEN) << got;
  EXPECT_EQ(got, read_bytes(SCHEMA_GOLDEN));
}

// The table count leaves out the full-text tables and the ledger, and the index count leaves out
// the automatic ones, whose names start with sqlite_. A new migration that adds objects has to
// change these numbers, the names and the golden file together.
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
    // Versions run from 1 without gaps, so the row at position i must hold i + 1.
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

// The bytes are compared, not the rows, so even a write that leaves the content equal would be
// noticed. The connection is closed before each read, so that the bytes are those of a file no
// longer in use.
TEST_F(Schema, SecondStartChangesNothing) {
  const fs::path file = dir.path / "Halvora.db";
  db.reset();
  const std::string before = read_bytes(file);
  auto again = open_db(file);
  ASSERT_TRUE(again->migrate(app_migrations()));
  again.reset();
  EXPECT_EQ(read_bytes(file), before);
}

TEST_F(Schema, Seeds) {
  auto info = rows(*db, "SELECT * FROM business_info");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0]["id"], "default");
  for (const char* col :
       {"company_name", "industry", "website", "description", "target_customer", "value_prop", "company_size"})
    EXPECT_EQ(info[0][col], "") << col;
  // A time taken in seconds and multiplied by 1000 has nothing left below the second.
  EXPECT_EQ(info[0]["created_at"].get<std::int64_t>() % 1000, 0);

  // Sorting by rowid gives the order of insertion, so the order of the seeds is checked as well.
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
  // One minute either way leaves room for a slow run between the migration and this check.
  EXPECT_LE(std::llabs(created - now_ms()), 60'000);
  EXPECT_EQ(conv[0]["updated_at"], created);
}

// The ledger lists the seeding migration as applied, so a second start does not run its insert
// again and the deletion stands.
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
  // No conversation x exists, and the insert is still accepted: a memory's source is not held by a
  // foreign key.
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
  // The insert gave only the id, so these are the declared defaults. The two lists are text that
  // holds an empty JSON array, not NULL, so a reader can parse them at once.
  EXPECT_EQ(p, Json::parse(R"({"key_features":"[]","use_cases":"[]","is_default":0,"is_archived":0,"name":""})"));
}

// The trigger copies the timestamp of the message that was written, not the latest one. The
// conversation's time goes from 500 to 300 with m1, to 900 with m2, and back to 300 when m1 is
// edited, although m2 is newer.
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

// The trigger stamps the present time only if the update did not change updated_at itself. This
// table keeps its time as text, unlike the millisecond integers elsewhere.
TEST_F(Schema, SystemPromptStampOnlyWhenTheUpdateLeftItAlone) {
  exec(*db, "INSERT INTO system_prompts (name, prompt, updated_at) VALUES ('n', 'p', '2000-01-01 00:00:00')");
  // Only the name changes, so the old date must give way to a new stamp.
  exec(*db, "UPDATE system_prompts SET name = 'n2'");
  const std::string stamped = one(*db, "SELECT updated_at FROM system_prompts");
  EXPECT_NE(stamped, "2000-01-01 00:00:00");
  EXPECT_TRUE(std::regex_match(stamped, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << stamped;
  // Here the update brings its own time, which the trigger must leave as written.
  exec(*db, "UPDATE system_prompts SET name = 'n3', updated_at = '2001-02-03 04:05:06'");
  EXPECT_EQ(one(*db, "SELECT updated_at FROM system_prompts"), "2001-02-03 04:05:06");
  exec(*db, "INSERT INTO system_prompts (name, prompt) VALUES ('a', 'b')");
  exec(*db, "DELETE FROM system_prompts WHERE id = 2");
  exec(*db, "INSERT INTO system_prompts (name, prompt) VALUES ('c', 'd')");
  // The first prompt got 1, and the second got 2 and was deleted. AUTOINCREMENT makes the next one
  // 3; without it SQLite would take the largest id present plus one and hand out 2 again.
  EXPECT_EQ(one(*db, "SELECT max(id) FROM system_prompts"), 3);  // numbers are never reused
}

// In these tables the trigger overrides a written updated_at, the opposite of system_prompts. The
// value 5 is one that a real stamp cannot be, so it tells a stamped row from one left alone.
TEST_F(Schema, UpdatedAtTriggersStampNowAndIgnoreTheWrittenValue) {
  struct Case {
    const char* table;
    const char* insert;
    // Whether the stamp still lands when the same update changes the id. Of the tables below only
    // rag_sources does so; in the others the row, now under its new id, keeps the 5 that was
    // written.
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
    // The id and the time change in one statement, since a second update would set off the trigger
    // by itself and hide the difference.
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
  // call_analytics has no such trigger: after a change to another column the time is still the 3
  // from the insert.
  EXPECT_EQ(one(*db, "SELECT updated_at FROM call_analytics"), 3);
}

// The rows form two groups: what hangs on conversation c, and what links product p to its sources.
// Deleting the parents one after another shows which children go with them and which stay.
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
  // The memory outlives the conversation it came from, as that column is no foreign key.
  EXPECT_EQ(one(*db, "SELECT count(*) FROM memories"), 1);

  exec(*db, "DELETE FROM rag_sources WHERE id = 'r2'");
  // Only the link to the deleted source goes; the product's other link stays until the product
  // itself is deleted.
  EXPECT_EQ(one(*db, "SELECT group_concat(rag_source_id) FROM product_rag_links"), "r1");
  exec(*db, "DELETE FROM products WHERE id = 'p'");
  EXPECT_EQ(one(*db, "SELECT count(*) FROM product_rag_links"), 0);
  EXPECT_EQ(one(*db, "SELECT product_id FROM playbook_objections"), "p");  // not a foreign key
}

// The cases share one database and depend on their order. m1 is refused three times, then
// accepted, and only then does a fifth insert collide with it. In the same way a1 has to be in
// place before a2 can break the rule of one analytics row for each conversation.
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
  // The two outcome columns spell a value differently: call_sessions takes followup and
  // call_analytics takes follow_up, and each refuses the other's form. A NULL outcome passes,
  // because a CHECK fails only when its condition is false, and comparing with NULL gives NULL.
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
    // An accepted statement gives an empty text. For a refusal it is enough that the expected
    // words occur in the text, whatever stands around them.
    const std::string got = exec_error(*db, c.sql);
    if (c.error.empty())
      EXPECT_EQ(got, "") << c.sql;
    else
      EXPECT_NE(got.find(c.error), std::string::npos) << c.sql << " -> " << got;
  }
}

// The full-text table is a separate index that triggers keep in step with memories. After each
// change the test looks for the old words as well as the new, since a trigger that only added
// entries would still find every new word.
TEST_F(Schema, FullTextIndexFollowsInsertUpdateAndDelete) {
  // Joins the index to the table by rowid, so a match counts only if its memory still exists.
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
  // The search ignores case, so budget finds Budget, and pricing is found inside the JSON text of
  // the tags without its brackets and quotes.
  EXPECT_EQ(find("budget"), 1u);
  EXPECT_EQ(find("pricing"), 1u);
  exec(*db, "UPDATE memories SET content = 'Timeline slipped to spring', tags = '[\"schedule\"]' WHERE id = 'm'");
  EXPECT_EQ(find("budget"), 0u);
  EXPECT_EQ(find("pricing"), 0u);
  EXPECT_EQ(find("spring"), 1u);
  EXPECT_EQ(find("schedule"), 1u);
  exec(*db, "DELETE FROM memories WHERE id = 'm'");
  EXPECT_EQ(find("spring"), 0u);
  // The count is needed besides the search above: the join would hide an index entry whose memory
  // is gone.
  EXPECT_EQ(one(*db, "SELECT count(*) FROM memories_fts"), 0);
  // This insert stores nothing: it is a command to SQLite's full-text module, which raises an
  // error if the index is inconsistent.
  exec(*db, "INSERT INTO memories_fts(memories_fts) VALUES ('integrity-check')");
}

}  // namespace
}  // namespace halvora::sql_tests
