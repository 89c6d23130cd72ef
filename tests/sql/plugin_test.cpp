/*
 * Tests the SQL plugin from the url a page sends to the answer it gets back. Page calls go through
 * a test host as plugin:sql commands with a window label and JSON arguments, and the checks
 * compare results and error texts. XDG_DATA_HOME must point at a temporary directory before a host
 * is built, because the preload opens its database under it while the host starts. Most tests send
 * one call and take its answer. Those about limits, closing and start-up queue calls with
 * page_call, then run the platform's loop through drain_until until the responders have filled
 * their slots.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <optional>
#include <thread>

#include "shell/plugins/sql/database_url.hpp"
#include "shell/plugins/sql/sql_plugin.hpp"
#include "sql_support.hpp"
#include "support/test_host.hpp"

namespace halvora::sql_tests {
namespace {

using test_support::plugin_list;
using test_support::plugin_options;
using test_support::TestHost;

// An empty expected name means that the url must be refused. The accepted names hold letters,
// digits, underscores, hyphens and inner dots and end in .db. Names with -journal, -wal or -shm
// after it are what SQLite calls its own side files, so a page cannot open one of those as a
// database.
TEST(DatabaseUrl, OnlyPlainNamesInTheApplicationDirectory) {
  // The case with a zero byte gives its length, 10, because a string built from the bare literal
  // would end at the zero and test only sqlite:a.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sqlite:Halvora.db", "Halvora.db"},
      {"sqlite:My_notes-2.v1.db", "My_notes-2.v1.db"},
      {"sqlite:other.sqlite", ""},
      {"sqlite:secure_storage.json", ""},
      {"sqlite:Halvora.db-journal", ""},
      {"sqlite:Halvora.db-wal", ""},
      {"sqlite:Halvora.db-shm", ""},
      {"sqlite:.db", ""},
      {"sqlite:.hidden.db", ""},
      {"sqlite:file:x.db", ""},
      {"sqlite:file:x.db?mode=memory", ""},
      {"sqlite:x.db?cache=shared", ""},
      {"sqlite::memory:", ""},
      {"sqlite:a b.db", ""},
      {"sqlite:x.db\n", ""},
      {"sqlite:..", ""},
      {"sqlite:.", ""},
      {"sqlite:", ""},
      {"sqlite:../Halvora.db", ""},
      {"sqlite:/etc/passwd", ""},
      {"sqlite:a/b.db", ""},
      {"sqlite:a\\b.db", ""},
      {std::string("sqlite:a\0b", 10), ""},
      {"sqlite://host/x.db", ""},
      {"mysql:x", ""},
      {"Halvora.db", ""},
  };
  for (const auto& [url, name] : cases) {
    auto r = shell::sql::database_file_name(url);
    if (name.empty())
      EXPECT_FALSE(r.has_value()) << url;
    else {
      // ASSERT leaves the test here, since the next line dereferences the result.
      ASSERT_TRUE(r.has_value()) << url;
      EXPECT_EQ(*r, name);
    }
  }
  // A bad name after the right scheme and a wrong scheme have different messages; both repeat the
  // url as it was sent.
  EXPECT_EQ(shell::sql::database_file_name("sqlite:../x").message(),
            "invalid database url `sqlite:../x`: the name must be a plain file name ending in .db in the application "
            "directory");
  EXPECT_EQ(shell::sql::database_file_name("postgres:x").message(),
            "invalid database url `postgres:x`: expected sqlite:NAME");
}

// The plugin in the application, with the real grants and the preload setting.
class SqlPluginApp : public ::testing::Test {
 protected:
  // The variable comes before the host: the preload would otherwise open a database outside the
  // temporary directory.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    // The plugin takes migrations by url, so only Halvora.db gets the application's tables; a
    // database loaded under another name starts empty. The preload setting opens Halvora.db
    // without a page asking for it.
    t = std::make_unique<TestHost>(plugin_options(
        plugin_list(shell::plugins::make_sql_plugin({{"sqlite:Halvora.db", shell::sql::app_migrations()}})),
        Json{{"sql", {{"preload", {"sqlite:Halvora.db"}}}}}));
  }
  // Ends the host while its directory is still there; home is destroyed only with the fixture.
  void TearDown() override { t.reset(); }
  // Sends one command as the page in the window `label` and returns its answer. Grants go by that
  // label, so the same command can be served for main and refused for capture-overlay-0.
  shell::Answer call(const std::string& label, const std::string& cmd, Json args) {
    return t->call(label, "plugin:sql|" + cmd, std::move(args));
  }
  TempDir home;
  std::unique_ptr<TestHost> t;
};

// Follows one conversation from insert to delete. The calls come from both the dashboard and main
// windows, and what one writes the other reads.
TEST_F(SqlPluginApp, PreloadsMigratesAndServesPages) {
  // The preload has this database open already; load then simply answers with its url.
  auto r = call("dashboard", "load", {{"db", "sqlite:Halvora.db"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "sqlite:Halvora.db");
  EXPECT_TRUE(fs::exists(home.path / "com.corvane.Halvora" / "Halvora.db"));
  // The null in `values` is bound as SQL NULL and comes back as a JSON null in the select below.
  r = call(
      "dashboard", "execute",
      {{"db", "sqlite:Halvora.db"},
       {"query", "INSERT INTO conversations (id, title, created_at, updated_at, product_id) VALUES (?, ?, ?, ?, ?)"},
       {"values", {"conv_1", "Hello", 10, 10, nullptr}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["rowsAffected"], 1);
  // The row's own id is the text conv_1, so this is SQLite's integer rowid, and only its type is
  // checked.
  EXPECT_TRUE(r.value["lastInsertId"].is_number_integer());
  r = call("main", "execute",
           {{"db", "sqlite:Halvora.db"},
            {"query", "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)"},
            {"values", {"msg_20_user", "conv_1", "user", "hi", 20}}});
  ASSERT_TRUE(r.ok) << r.error;
  r = call("main", "select",
           {{"db", "sqlite:Halvora.db"},
            {"query", "SELECT id, title, updated_at, language, product_id FROM conversations WHERE id = ?"},
            {"values", {"conv_1"}}});
  ASSERT_TRUE(r.ok) << r.error;
  // The conversation was written with updated_at 10; the insert of the message with timestamp 20
  // moved it to 20 through a trigger. The language was not given, so en is the column's default.
  // Comparing the dumped text also checks that the keys keep the query's column order.
  EXPECT_EQ(r.value.dump(), R"([{"id":"conv_1","title":"Hello","updated_at":20,"language":"en","product_id":null}])");
  r = call("main", "select",
           {{"db", "sqlite:Halvora.db"},
            {"query", "SELECT id, title, updated_at, language, product_id FROM conversations WHERE id = ?"},
            {"values", {"conv_1"}},
            {"arrays", true}});
  ASSERT_TRUE(r.ok) << r.error;
  // With `arrays` a row is a list of values in column order, without the names.
  EXPECT_EQ(r.value.dump(), R"([["conv_1","Hello",20,"en",null]])");
  // Cascades hold on the plugin's own connection.
  r = call("main", "execute",
           {{"db", "sqlite:Halvora.db"}, {"query", "DELETE FROM conversations WHERE id = ?"}, {"values", {"conv_1"}}});
  ASSERT_TRUE(r.ok) << r.error;
  // By default SQLite enforces foreign keys only on a connection that has turned them on. Without
  // that the delete above would leave msg_20_user behind and the count would be 1.
  r = call("main", "select", {{"db", "sqlite:Halvora.db"}, {"query", "SELECT count(*) AS n FROM messages"}});
  EXPECT_EQ(r.value.dump(), R"([{"n":0}])");
  r = call(
      "main", "execute",
      {{"db", "sqlite:Halvora.db"},
       {"query",
        "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES ('m', 'nope', 'user', 'x', 1)"}});
  EXPECT_FALSE(r.ok);
  // The code is SQLite's extended one: the constraint error 19 plus 3 * 256 for a foreign key
  // gives 787.
  EXPECT_EQ(r.error, "error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

// The refusals run first and must leave no file behind. Then Other.db is loaded, used and closed,
// and at last Halvora.db is closed and opened again.
TEST_F(SqlPluginApp, RefusalsAndClose) {
  struct Case {
    std::string label, cmd;
    Json args;
    std::string error;
  };
  // The error text shows which check refused the call: the window's grant, the url, the type of an
  // argument, the set of loaded databases, or SQLite itself, whose errors carry a code (23 is its
  // authorization error).
  const std::vector<Case> cases = {
      {"capture-overlay-0",
       "load",
       {{"db", "sqlite:Halvora.db"}},
       "Command plugin:sql|load not allowed for window capture-overlay-0"},
      {"capture-overlay-0",
       "select",
       {{"db", "sqlite:Halvora.db"}, {"query", "SELECT 1"}},
       "Command plugin:sql|select not allowed for window capture-overlay-0"},
      {"dashboard",
       "load",
       {{"db", "sqlite:../escape.db"}},
       "invalid database url `sqlite:../escape.db`: the name must be a plain file name ending in .db in the "
       "application directory"},
      {"dashboard",
       "load",
       {{"db", "sqlite:/tmp/abs.db"}},
       "invalid database url `sqlite:/tmp/abs.db`: the name must be a plain file name ending in .db in the application "
       "directory"},
      {"dashboard", "load", Json::object(),
       "invalid args `db` for command `plugin:sql|load`: command plugin:sql|load missing required key db"},
      {"dashboard",
       "select",
       {{"db", "sqlite:Other.db"}, {"query", "SELECT 1"}},
       "database sqlite:Other.db is not loaded"},
      {"dashboard",
       "select",
       {{"db", "sqlite:Halvora.db"}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid args `values` for command `plugin:sql|select`: invalid type: string \"x\", expected a sequence"},
      {"dashboard",
       "select",
       {{"db", "sqlite:Halvora.db"}, {"query", "SELECT 1"}, {"arrays", "yes"}},
       "invalid args `arrays` for command `plugin:sql|select`: invalid type: string \"yes\", expected a boolean"},
      {"dashboard",
       "execute",
       {{"db", "sqlite:Halvora.db"}, {"query", "ATTACH DATABASE 'x.db' AS x"}},
       "error returned from database: (code: 23) not authorized"},
      {"dashboard", "close", {{"db", "sqlite:Other.db"}}, "database sqlite:Other.db is not loaded"},
  };
  for (const auto& c : cases) {
    auto r = call(c.label, c.cmd, c.args);
    EXPECT_FALSE(r.ok) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(r.error, c.error);
  }
  // Seen from the application directory, ../escape.db would be this path, one level up.
  EXPECT_FALSE(fs::exists(home.path / "escape.db"));
  EXPECT_FALSE(fs::exists("/tmp/abs.db"));

  // Unlike select and execute, load may name a database that is not open yet, and it creates the
  // file.
  auto r = call("dashboard", "load", {{"db", "sqlite:Other.db"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(fs::exists(home.path / "com.corvane.Halvora" / "Other.db"));
  r = call("dashboard", "select", {{"db", "sqlite:Other.db"}, {"query", "SELECT count(*) AS n FROM sqlite_master"}});
  // Zero objects also means that there is no _halvora_migrations table in a database without a
  // migration list.
  EXPECT_EQ(r.value.dump(), R"([{"n":0}])");  // no migrations for it
  r = call("dashboard", "close", {{"db", "sqlite:Other.db"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, true);
  r = call("dashboard", "select", {{"db", "sqlite:Other.db"}, {"query", "SELECT 1"}});
  EXPECT_EQ(r.error, "database sqlite:Other.db is not loaded");
  // Without `db`, close also reaches a database that the call did not name: Halvora.db, open until
  // now, is refused by the next select.
  r = call("dashboard", "close", Json::object());
  EXPECT_EQ(r.value, true);
  r = call("dashboard", "select", {{"db", "sqlite:Halvora.db"}, {"query", "SELECT 1"}});
  EXPECT_EQ(r.error, "database sqlite:Halvora.db is not loaded");
  r = call("main", "load", {{"db", "sqlite:Halvora.db"}});  // opens again; migrations are already there
  ASSERT_TRUE(r.ok) << r.error;
  r = call("main", "select", {{"db", "sqlite:Halvora.db"}, {"query", "SELECT count(*) AS n FROM _halvora_migrations"}});
  // There is still one row for each of the sixteen migrations, so opening the file again recorded
  // none of them twice.
  EXPECT_EQ(r.value.dump(), R"([{"n":16}])");
}

// Each statement must be refused by SQLite's authorization, not fail for some other reason such as
// bad syntax. The ledger of migrations is closed to a page's writes, but the end of the test shows
// that a page can still read it.
TEST_F(SqlPluginApp, PageSqlCannotReachTheLibrarysInternals) {
  const Json db = "sqlite:Halvora.db";
  for (const char* query : {"PRAGMA writable_schema = ON", "SELECT fts3_tokenizer('simple')",
                            "SELECT fts3_tokenizer('porter', x'0000000000000000')", "PRAGMA journal_mode = OFF",
                            "PRAGMA journal_mode = MEMORY", "PRAGMA synchronous = OFF", "DETACH DATABASE main",
                            "SELECT load_extension('x')", "INSERT INTO _halvora_migrations VALUES (9999, 'x', 0)",
                            "DELETE FROM _halvora_migrations WHERE version = 11",
                            "UPDATE _halvora_migrations SET version = version + 100 WHERE version = 16"}) {
    SCOPED_TRACE(query);
    auto r = call("main", "execute", {{"db", db}, {"query", query}});
    EXPECT_FALSE(r.ok);
    // rfind at position 0 tests that the text starts with the prefix. The words "not authorized"
    // are looked for anywhere, because SQLite's wording differs with what was refused, a function
    // or a statement.
    EXPECT_EQ(r.error.rfind("error returned from database: ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find("not authorized"), std::string::npos) << r.error;
  }
  // The schema is intact: the next start migrates and opens as before.
  t.reset();
  // The old host was reset first because make_unique builds the new one before the assignment
  // drops the old; both would have the file open at once.
  t = std::make_unique<TestHost>(plugin_options(
      plugin_list(shell::plugins::make_sql_plugin({{"sqlite:Halvora.db", shell::sql::app_migrations()}})),
      Json{{"sql", {{"preload", {"sqlite:Halvora.db"}}}}}));
  auto r = call("main", "select", {{"db", db}, {"query", "PRAGMA integrity_check"}});
  EXPECT_EQ(r.value.dump(), R"([{"integrity_check":"ok"}])");
  r = call("main", "select",
           {{"db", db}, {"query", "SELECT count(*) AS n, max(version) AS top FROM _halvora_migrations"}});
  // Both numbers are needed. Had the delete of version 11 worked, n would be 15 with top still 16;
  // had 16 been moved to 116, n would still be 16 but top 116.
  EXPECT_EQ(r.value.dump(), R"([{"n":16,"top":16}])");
}

// The count of products is taken after each attempt, so a statement that was applied and not
// undone shows up as a third row.
TEST_F(SqlPluginApp, BatchAppliesAllOrNothing) {
  const Json db = "sqlite:Halvora.db";
  // Two inserts with the same id collide, which the failing batch below uses.
  auto insert = [](const std::string& id) {
    return Json{{"query", "INSERT INTO products (id, name) VALUES (?, ?)"}, {"values", {id, "n"}}};
  };
  auto count = [&] {
    return call("dashboard", "select", {{"db", db}, {"query", "SELECT count(*) AS n FROM products"}}).value[0]["n"];
  };
  // `values` is left out or null for a statement without parameters; the update here shows the
  // null form.
  auto r =
      call("dashboard", "batch",
           {{"db", db},
            {"statements",
             {insert("p1"),
              insert("p2"),
              {{"query", "UPDATE products SET name = 'm' WHERE id IN ('p1', 'p2', 'p9')"}, {"values", nullptr}}}}});
  ASSERT_TRUE(r.ok) << r.error;
  // The answer holds one result for each statement, in the order they were sent.
  ASSERT_EQ(r.value.size(), 3u);
  EXPECT_EQ(r.value[0]["rowsAffected"], 1);
  // The update names three ids, but p9 does not exist, so two rows change.
  EXPECT_EQ(r.value[2]["rowsAffected"], 2);
  // Each result keeps the rowid as it was right after its own statement. If it were read once at
  // the end of the batch, both would be equal.
  EXPECT_EQ(r.value[1]["lastInsertId"].get<std::int64_t>(), r.value[0]["lastInsertId"].get<std::int64_t>() + 1);
  EXPECT_EQ(count(), 2);

  // A failure in the middle leaves nothing of the batch applied.
  r = call("main", "batch", {{"db", db}, {"statements", {insert("p3"), insert("p1"), insert("p4")}}});
  EXPECT_FALSE(r.ok);
  // p3 goes in before p1 collides, so the count stays at 2 only if p3 is rolled back. The code is
  // again an extended one: 19 plus 6 * 256 for a primary key gives 1555.
  EXPECT_EQ(r.error, "error returned from database: (code: 1555) UNIQUE constraint failed: products.id");
  EXPECT_EQ(count(), 2);
  r = call("main", "batch", {{"db", db}, {"statements", {insert("p3"), {{"query", "SELECT 1; SELECT 2"}}}}});
  // This refusal is the plugin's own, so it lacks the "error returned from database" prefix. It
  // too must take back p3, the valid insert before it.
  EXPECT_EQ(r.error, "the query holds more than one statement");
  EXPECT_EQ(count(), 2);
  r = call("main", "batch", {{"db", db}, {"statements", Json::array()}});
  // An empty batch is no error; it gives an empty list of results.
  EXPECT_EQ(r.value, Json::array());

  struct Case {
    Json args;
    std::string error;
  };
  const std::string prefix = "invalid args `statements` for command `plugin:sql|batch`: ";
  // A wrong `values` inside a statement is reported against `statements`, the argument the page
  // sent. The last case shows that the database must be loaded even when there is nothing to run.
  const std::vector<Case> cases = {
      {{{"db", db}}, prefix + "command plugin:sql|batch missing required key statements"},
      {{{"db", db}, {"statements", "x"}}, prefix + "invalid type: string \"x\", expected a sequence"},
      {{{"db", db}, {"statements", {1}}}, prefix + "invalid type: integer `1`, expected struct Statement"},
      {{{"db", db}, {"statements", {{{"values", Json::array()}}}}}, prefix + "missing field `query`"},
      {{{"db", db}, {"statements", {{{"query", "SELECT 1"}, {"values", "x"}}}}},
       prefix + "invalid type: string \"x\", expected a sequence"},
      {{{"db", "sqlite:Other.db"}, {"statements", Json::array()}}, "database sqlite:Other.db is not loaded"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("main", "batch", c.args).error, c.error) << c.args.dump();
  EXPECT_EQ(call("capture-overlay-0", "batch", {{"db", db}, {"statements", Json::array()}}).error,
            "Command plugin:sql|batch not allowed for window capture-overlay-0");
}

// A statement that never ends, unless stopped.
const char* const kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// The endless query counts rows, so it yields none before it ends. A limit checked only between
// result rows would never fire; it has to stop the query in the middle of a step.
TEST(SqlPluginLimits, ALongStatementStopsAtTheTimeLimit) {
  TempDir home;
  ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  shell::plugins::SqlOptions options;
  // The error texts below repeat this number, so the two must change together.
  options.time_limit = std::chrono::milliseconds(300);
  // No migrations are given, so t.db opens empty and the table k can only come from the batch.
  TestHost t(plugin_options(plugin_list(shell::plugins::make_sql_plugin({}, options)),
                            Json{{"sql", {{"preload", {"sqlite:t.db"}}}}}));
  for (const char* cmd : {"select", "execute"}) {
    auto r = t.call("main", std::string("plugin:sql|") + cmd, {{"db", "sqlite:t.db"}, {"query", kEndless}});
    EXPECT_EQ(r.error, "the query took longer than 300 ms and was stopped");
  }
  // The first two statements succeed before the third runs out of time. SQLite can roll back a
  // CREATE TABLE, so undoing the batch removes the table along with its row.
  auto r =
      t.call("main", "plugin:sql|batch",
             {{"db", "sqlite:t.db"},
              {"statements",
               {{{"query", "CREATE TABLE k (x)"}}, {{"query", "INSERT INTO k VALUES (1)"}}, {{"query", kEndless}}}}});
  EXPECT_EQ(r.error, "the query took longer than 300 ms and was stopped");
  // The limit is per call, and the stopped batch left nothing behind.
  r = t.call("main", "plugin:sql|select",
             {{"db", "sqlite:t.db"}, {"query", "SELECT count(*) AS n FROM sqlite_master WHERE name = 'k'"}});
  // This call works right after three stopped ones, so a stop does not spoil the connection.
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value.dump(), R"([{"n":0}])");
}

// Six endless queries go to one database: the first occupies it and the others queue. They must
// not hold up work outside the plugin, and a close must settle them all.
TEST(SqlPluginLimits, CloseStopsWhatRunsAndOtherWorkNeverWaitsBehindSql) {
  TempDir home;
  ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  // The options are left at their defaults, so the short limit of the test above does not apply,
  // and it falls to the close to end the queries.
  TestHost t(
      plugin_options(plugin_list(shell::plugins::make_sql_plugin({})), Json{{"sql", {{"preload", {"sqlite:t.db"}}}}}));
  std::vector<std::shared_ptr<shell::Answer>> replies;
  std::atomic<int> answered{0};
  for (int i = 0; i < 6; ++i) {
    // The test and the responder share the slot, so it stays valid whichever of them lets go
    // first.
    auto reply = std::make_shared<shell::Answer>();
    replies.push_back(reply);
    t.platform->page_call("main",
                          Json{{"cmd", "plugin:sql|select"}, {"args", {{"db", "sqlite:t.db"}, {"query", kEndless}}}},
                          shell::Responder([reply, &answered](shell::Answer a) {
                            // The error is stored before the counter goes up, so once the counter
                            // reads 6 the slots are filled.
                            reply->error = a.error;
                            ++answered;
                          }));
  }
  // The blocking pool (file and keychain calls) is free while they run.
  std::atomic<int> pool_jobs{0};
  // If the queries ran in this pool they could hold its threads, and these jobs would not get done
  // in the twenty seconds allowed.
  for (int i = 0; i < 8; ++i) t.app.runtime().spawn_blocking([&] { ++pool_jobs; });
  EXPECT_TRUE(t.platform->drain_until([&] { return pool_jobs.load() == 8; }, std::chrono::seconds(20)));
  // No answer yet means that the queries were still pending while the pool did its eight jobs.
  EXPECT_EQ(answered.load(), 0);

  // None of the queries ends by itself, so an answer here shows that close does not wait in line
  // behind them.
  auto r = t.call("main", "plugin:sql|close", {{"db", "sqlite:t.db"}});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(t.platform->drain_until([&] { return answered.load() == 6; }, std::chrono::seconds(20)));
  // On a busy machine the database's thread may not have started the first query when
  // the close lands; it is then answered like the queued ones.
  EXPECT_THAT(replies[0]->error,
              ::testing::AnyOf("the database was closed while the query ran", "database sqlite:t.db is not loaded"));
  // These were still in the queue, so they are told that the database is not loaded, not that they
  // were interrupted.
  for (std::size_t i = 1; i < replies.size(); ++i) EXPECT_EQ(replies[i]->error, "database sqlite:t.db is not loaded");
  // Loaded again, the database serves as before.
  ASSERT_TRUE(t.call("main", "plugin:sql|load", {{"db", "sqlite:t.db"}}).ok);
  // A stop left over from the close would make this query fail.
  EXPECT_TRUE(t.call("main", "plugin:sql|select", {{"db", "sqlite:t.db"}, {"query", "SELECT 1"}}).ok);
}

// Forty inserts are sent without waiting in between. All must succeed, so calls that overlap have
// to be queued and not refused because the database is busy. The ids p0 to p39 differ, so no
// insert collides with another.
TEST_F(SqlPluginApp, ManyCallsAtOnceAllSettle) {
  std::vector<std::shared_ptr<shell::Answer>> replies;
  std::atomic<int> done{0};
  for (int i = 0; i < 40; ++i) {
    auto reply = std::make_shared<shell::Answer>();
    replies.push_back(reply);
    Json args = {{"db", "sqlite:Halvora.db"},
                 {"query", "INSERT INTO products (id, name) VALUES (?, ?)"},
                 {"values", {"p" + std::to_string(i), "n"}}};
    t->platform->page_call("dashboard", Json{{"cmd", "plugin:sql|execute"}, {"args", args}},
                           shell::Responder([reply, &done](shell::Answer a) {
                             reply->ok = a.ok;
                             reply->error = a.error;
                             ++done;
                           }));
  }
  ASSERT_TRUE(t->platform->drain_until([&] { return done.load() == 40; }, std::chrono::seconds(30)));
  for (const auto& r : replies) EXPECT_TRUE(r->ok) << r->error;
  auto r = call("dashboard", "select", {{"db", "sqlite:Halvora.db"}, {"query", "SELECT count(*) AS n FROM products"}});
  // The migrations put no rows in products, so the total is exactly the forty inserts.
  EXPECT_EQ(r.value.dump(), R"([{"n":40}])");
}

// The program's start: the preload migrates beside the loop, and the pages' calls wait for it.
struct SqlStart {
  // Declared first because `file` is built from it, and destroyed last, after the host has gone.
  TempDir home;
  fs::path file;
  std::unique_ptr<TestHost> host;

  // The directory is made here because a test may open or fill the file before the host exists,
  // and SQLite creates a missing file but not a missing directory.
  SqlStart() : file(home.path / "com.corvane.Halvora" / "Halvora.db") {
    ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    fs::create_directories(file.parent_path());
  }
  // Kept apart from the constructor so that a test can lock or prepare the file first; the preload
  // begins with this call.
  void start(std::vector<shell::sql::Migration> list = shell::sql::app_migrations()) {
    host = std::make_unique<TestHost>(
        plugin_options(plugin_list(shell::plugins::make_sql_plugin({{"sqlite:Halvora.db", std::move(list)}})),
                       Json{{"sql", {{"preload", {"sqlite:Halvora.db"}}}}}));
  }
  // Sends the page's call without waiting for its answer.
  std::shared_ptr<std::optional<shell::Answer>> send(const std::string& cmd, Json args) {
    // An empty optional means that no answer has come, which a plain Answer could not tell from a
    // refusal.
    auto slot = std::make_shared<std::optional<shell::Answer>>();
    host->platform->page_call("dashboard", Json{{"cmd", "plugin:sql|" + cmd}, {"args", std::move(args)}},
                              shell::Responder([slot](shell::Answer a) { *slot = std::move(a); }));
    return slot;
  }
  // Runs the loop until the slot is filled and gives false if ten seconds pass first. The answer
  // may be read only after this returned true.
  bool answered(const std::shared_ptr<std::optional<shell::Answer>>& slot) {
    return host->platform->drain_until([&] { return slot->has_value(); }, std::chrono::seconds(10));
  }
};

// The database is held by another program while the plugin would migrate it: the page's
// first read waits for the migration and gets the migrated tables' rows, not a refusal.
TEST(SqlPluginStartUp, APagesCallDuringTheMigrationWaitsForIt) {
  SqlStart t;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(t.file.c_str(), &other), SQLITE_OK);
  // The exclusive transaction keeps other connections from writing, so the migration cannot get
  // through before the COMMIT below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  t.start();
  // A column the last migrations add.
  auto read = t.send("select", {{"db", "sqlite:Halvora.db"},
                                {"query", "SELECT count(message_count) AS n FROM conversations WHERE message_count > 0"}});
  // A load must wait as well, though the preload is already opening the same database.
  auto loaded = t.send("load", {{"db", "sqlite:Halvora.db"}});
  // The condition is never true, so this runs the loop for the full 300 ms and gives a premature
  // answer time to arrive.
  t.host->platform->drain_until([] { return false; }, std::chrono::milliseconds(300));
  // The text after << is evaluated only when the check fails, that is when the slot does hold an
  // answer to dereference.
  EXPECT_FALSE(read->has_value()) << (*read)->error;
  EXPECT_FALSE(loaded->has_value());
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_TRUE(t.answered(read));
  ASSERT_TRUE((*read)->ok) << (*read)->error;
  // The seeded conversation has no messages, so no row passes the filter. What counts is that the
  // query succeeds, as the column does not exist before the migrations.
  EXPECT_EQ((*read)->value.dump(), R"([{"n":0}])");
  ASSERT_TRUE(t.answered(loaded));
  EXPECT_EQ((*loaded)->value, "sqlite:Halvora.db");
}

// A preload that fails refuses the calls that waited for it, and the later ones, with its
// reason; nothing of the failed migration is applied. (The program then ends, as run_app
// does for a start that fails.)
TEST(SqlPluginStartUp, AFailedPreloadRefusesThePagesCallsWithItsReason) {
  struct Case {
    std::string name;
    // Runs before the host starts and can put something in the file for the plugin to find.
    std::function<void(const fs::path&)> prepare;
    std::function<std::vector<shell::sql::Migration>()> migrations;
    std::string reason;
    std::function<void(const fs::path&)> after;  // what the file holds then
  };
  const std::vector<Case> cases = {
      {"a failing migration", [](const fs::path&) {},
       [] {
         auto list = shell::sql::app_migrations();
         // Number 17 follows the application's sixteen. Its first statement would work and its
         // second fails, so a table oops in the file would mean that half a migration was kept.
         list.push_back({17, "broken", "CREATE TABLE oops (x); SELECT * FROM missing_table;"});
         return list;
       },
       "plugin sql: migration 17 (broken) failed: error returned from database: (code: 1) no such table: "
       "missing_table",
       [](const fs::path& file) {
         auto c = open_db(file);
         // The sixteen migrations before the broken one stay applied; only the failing one is
         // undone.
         EXPECT_EQ(one(*c, "SELECT max(version) FROM _halvora_migrations"), 16);
         EXPECT_EQ(one(*c, "SELECT count(*) FROM sqlite_master WHERE name = 'oops'"), 0);
       }},
      {"an unreadable migration record",
       [](const fs::path& file) {
         // The file already has a ledger when the plugin opens it, with text where a migration
         // number belongs.
         exec_unguarded(file,
                        "CREATE TABLE _halvora_migrations (version, description, applied_at);"
                        "INSERT INTO _halvora_migrations VALUES ('one', 'odd', 0)");
       },
       [] { return shell::sql::app_migrations(); },
       "plugin sql: the database's record of applied migrations holds \"one\", which is not a migration number; "
       "the database is left unchanged",
       [](const fs::path& file) {
         auto c = open_db(file);
         // The ledger is read before the first migration runs, so not even conversations has been
         // created.
         EXPECT_EQ(one(*c, "SELECT count(*) FROM sqlite_master WHERE name = 'conversations'"), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SqlStart t;
    c.prepare(t.file);
    t.start(c.migrations());
    // This call may reach the plugin before or after the preload fails; the reason must be the
    // same either way.
    auto waiting = t.send("select", {{"db", "sqlite:Halvora.db"}, {"query", "SELECT 1 AS one"}});
    ASSERT_TRUE(t.answered(waiting));
    EXPECT_FALSE((*waiting)->ok);
    EXPECT_EQ((*waiting)->error, c.reason);
    // A load sent after the failure gets the stored reason and does not open the database after
    // all.
    auto later = t.host->call("dashboard", "plugin:sql|load", Json{{"db", "sqlite:Halvora.db"}});
    EXPECT_EQ(later.error, c.reason);
    // The host goes first, so that `after` opens a file no longer in use and sees what was really
    // left in it.
    t.host.reset();
    c.after(t.file);
  }
}

}  // namespace
}  // namespace halvora::sql_tests
