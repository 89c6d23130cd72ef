#include <atomic>
#include <thread>

#include "plugin_host.hpp"
#include "shell/plugins/sql/database_url.hpp"
#include "shell/plugins/sql/sql_plugin.hpp"
#include "sql_support.hpp"

namespace halvora::sql_tests {
namespace {

using test_host::PluginHost;
using test_host::plugin_list;

TEST(DatabaseUrl, OnlyPlainNamesInTheApplicationDirectory) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sqlite:Halvora.db", "Halvora.db"},
      {"sqlite:other.sqlite", "other.sqlite"},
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
    if (name.empty()) EXPECT_FALSE(r.has_value()) << url;
    else {
      ASSERT_TRUE(r.has_value()) << url;
      EXPECT_EQ(*r, name);
    }
  }
  EXPECT_EQ(shell::sql::database_file_name("sqlite:../x").message(),
            "invalid database url `sqlite:../x`: the name must be a plain file name in the application directory");
  EXPECT_EQ(shell::sql::database_file_name("postgres:x").message(), "invalid database url `postgres:x`: expected sqlite:NAME");
}

class ConnectionValues : public ::testing::Test {
 protected:
  void SetUp() override { db = open_db(dir.path / "v.db"); }
  TempDir dir;
  std::unique_ptr<Connection> db;
};

TEST_F(ConnectionValues, BindsJsonAndAnswersRowsByColumn) {
  exec(*db, "CREATE TABLE t (id INTEGER PRIMARY KEY, a, b, c, d, e, f, g)");
  auto r = db->execute("INSERT INTO t (a, b, c, d, e, f, g) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {nullptr, true, -42, 1.5, "text \xC3\xA9", Json::array({1, "x"}), Json{{"k", 1}}});
  ASSERT_TRUE(r.has_value()) << r.message();
  EXPECT_EQ(r->rows_affected, 1);
  EXPECT_EQ(r->last_insert_id, 1);
  auto got = rows(*db, "SELECT a, b, c, d, e, f, g, typeof(f) AS tf, x'00ff' AS blob FROM t");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].dump(),
            R"({"a":null,"b":1,"c":-42,"d":1.5,"e":"text é","f":"[1,\"x\"]","g":"{\"k\":1}","tf":"text","blob":[0,255]})");
  EXPECT_EQ(rows(*db, "SELECT id FROM t WHERE id = ?", {2}).size(), 0u);
}

TEST_F(ConnectionValues, CountsOnlyTheStatementsOwnChanges) {
  exec(*db, "CREATE TABLE t (x)");
  auto r = db->execute("INSERT INTO t VALUES (1), (2), (3)", {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->rows_affected, 3);
  EXPECT_EQ(r->last_insert_id, 3);
  r = db->execute("UPDATE t SET x = x + 1 WHERE x > ?", {1});
  EXPECT_EQ(r->rows_affected, 2);
  r = db->execute("CREATE TABLE u (y)", {});
  EXPECT_EQ(r->rows_affected, 0);  // not the count of the update before
  r = db->execute("DELETE FROM t WHERE x = ?", {99});
  EXPECT_EQ(r->rows_affected, 0);
}

TEST_F(ConnectionValues, RefusesWhatPageSqlMayNotDo) {
  struct Case {
    std::string query;
    std::vector<Json> values;
    std::string error;
  };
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
  };
  for (const auto& c : cases) {
    const std::string got = exec_error(*db, c.query, c.values);
    EXPECT_NE(got.find(c.error), std::string::npos) << c.query << " -> " << got;
  }
  EXPECT_FALSE(fs::exists(other));
  // A statement followed by a semicolon and comments is one statement.
  EXPECT_EQ(rows(*db, "SELECT 1 AS one; -- done").size(), 1u);
  EXPECT_EQ(one(*db, "PRAGMA foreign_keys"), 1);
}

TEST_F(ConnectionValues, TransactionRollsBackOnFailure) {
  exec(*db, "CREATE TABLE t (x UNIQUE)");
  auto s = db->transaction([](Connection& c) -> Status {
    if (auto r = c.execute("INSERT INTO t VALUES (1)", {}); !r) return r.error();
    if (auto r = c.execute("INSERT INTO t VALUES (1)", {}); !r) return r.error();
    return ok();
  });
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(one(*db, "SELECT count(*) FROM t"), 0);
  ASSERT_TRUE(db->transaction([](Connection& c) -> Status {
    auto r = c.execute("INSERT INTO t VALUES (2)", {});
    return r ? ok() : Status(r.error());
  }));
  EXPECT_EQ(one(*db, "SELECT count(*) FROM t"), 1);
}

// The plugin in the application, with the real grants and the preload setting.
class SqlPluginApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    t = std::make_unique<PluginHost>(
        plugin_list(shell::plugins::make_sql_plugin({{"sqlite:Halvora.db", shell::sql::app_migrations()}})),
        Json{{"sql", {{"preload", {"sqlite:Halvora.db"}}}}});
  }
  void TearDown() override { t.reset(); }
  test_host::Reply call(const std::string& label, const std::string& cmd, Json args) {
    return t->call(label, "plugin:sql|" + cmd, std::move(args));
  }
  TempDir home;
  std::unique_ptr<PluginHost> t;
};

TEST_F(SqlPluginApp, PreloadsMigratesAndServesPages) {
  const fs::path file = home.path / "com.corvane.Halvora" / "Halvora.db";
  ASSERT_TRUE(fs::exists(file));
  auto r = call("dashboard", "load", {{"db", "sqlite:Halvora.db"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "sqlite:Halvora.db");
  r = call("dashboard", "execute",
           {{"db", "sqlite:Halvora.db"},
            {"query", "INSERT INTO conversations (id, title, created_at, updated_at, product_id) VALUES (?, ?, ?, ?, ?)"},
            {"values", {"conv_1", "Hello", 10, 10, nullptr}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["rowsAffected"], 1);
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
  EXPECT_EQ(r.value.dump(), R"([{"id":"conv_1","title":"Hello","updated_at":20,"language":"en","product_id":null}])");
  // Cascades hold on the plugin's own connection.
  r = call("main", "execute", {{"db", "sqlite:Halvora.db"}, {"query", "DELETE FROM conversations WHERE id = ?"}, {"values", {"conv_1"}}});
  ASSERT_TRUE(r.ok) << r.error;
  r = call("main", "select", {{"db", "sqlite:Halvora.db"}, {"query", "SELECT count(*) AS n FROM messages"}});
  EXPECT_EQ(r.value.dump(), R"([{"n":0}])");
  r = call("main", "execute", {{"db", "sqlite:Halvora.db"}, {"query", "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES ('m', 'nope', 'user', 'x', 1)"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

TEST_F(SqlPluginApp, RefusalsAndClose) {
  struct Case {
    std::string label, cmd;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"capture-overlay-0", "load", {{"db", "sqlite:Halvora.db"}}, "Command plugin:sql|load not allowed for window capture-overlay-0"},
      {"capture-overlay-0", "select", {{"db", "sqlite:Halvora.db"}, {"query", "SELECT 1"}}, "Command plugin:sql|select not allowed for window capture-overlay-0"},
      {"dashboard", "load", {{"db", "sqlite:../escape.db"}}, "invalid database url `sqlite:../escape.db`: the name must be a plain file name in the application directory"},
      {"dashboard", "load", {{"db", "sqlite:/tmp/abs.db"}}, "invalid database url `sqlite:/tmp/abs.db`: the name must be a plain file name in the application directory"},
      {"dashboard", "load", Json::object(), "invalid args `db` for command `plugin:sql|load`: command plugin:sql|load missing required key db"},
      {"dashboard", "select", {{"db", "sqlite:Other.db"}, {"query", "SELECT 1"}}, "database sqlite:Other.db is not loaded"},
      {"dashboard", "select", {{"db", "sqlite:Halvora.db"}, {"query", "SELECT 1"}, {"values", "x"}}, "invalid args `values` for command `plugin:sql|select`: invalid type: string \"x\", expected a sequence"},
      {"dashboard", "execute", {{"db", "sqlite:Halvora.db"}, {"query", "ATTACH DATABASE 'x.db' AS x"}}, "error returned from database: (code: 23) not authorized"},
      {"dashboard", "close", {{"db", "sqlite:Other.db"}}, "database sqlite:Other.db is not loaded"},
  };
  for (const auto& c : cases) {
    auto r = call(c.label, c.cmd, c.args);
    EXPECT_FALSE(r.ok) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_FALSE(fs::exists(home.path / "escape.db"));
  EXPECT_FALSE(fs::exists("/tmp/abs.db"));

  auto r = call("dashboard", "load", {{"db", "sqlite:Other.db"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(fs::exists(home.path / "com.corvane.Halvora" / "Other.db"));
  r = call("dashboard", "select", {{"db", "sqlite:Other.db"}, {"query", "SELECT count(*) AS n FROM sqlite_master"}});
  EXPECT_EQ(r.value.dump(), R"([{"n":0}])");  // no migrations for it
  r = call("dashboard", "close", {{"db", "sqlite:Other.db"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, true);
  r = call("dashboard", "select", {{"db", "sqlite:Other.db"}, {"query", "SELECT 1"}});
  EXPECT_EQ(r.error, "database sqlite:Other.db is not loaded");
  r = call("dashboard", "close", Json::object());
  EXPECT_EQ(r.value, true);
  r = call("dashboard", "select", {{"db", "sqlite:Halvora.db"}, {"query", "SELECT 1"}});
  EXPECT_EQ(r.error, "database sqlite:Halvora.db is not loaded");
  r = call("main", "load", {{"db", "sqlite:Halvora.db"}});  // opens again; migrations are already there
  ASSERT_TRUE(r.ok) << r.error;
  r = call("main", "select", {{"db", "sqlite:Halvora.db"}, {"query", "SELECT count(*) AS n FROM _halvora_migrations"}});
  EXPECT_EQ(r.value.dump(), R"([{"n":14}])");
}

TEST_F(SqlPluginApp, ManyCallsAtOnceAllSettle) {
  std::vector<std::shared_ptr<test_host::Reply>> replies;
  std::atomic<int> done{0};
  for (int i = 0; i < 40; ++i) {
    auto reply = std::make_shared<test_host::Reply>();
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
  EXPECT_EQ(r.value.dump(), R"([{"n":40}])");
}

TEST(SqlPluginStartUp, AFailingMigrationStopsTheBuild) {
  TempDir home;
  ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  auto list = shell::sql::app_migrations();
  list.push_back({15, "broken", "CREATE TABLE oops (x); SELECT * FROM missing_table;"});
  shell::AppContext ctx;
  ctx.config.identifier = "com.corvane.Halvora";
  ctx.config.plugins = Json{{"sql", {{"preload", {"sqlite:Halvora.db"}}}}};
  shell::Builder builder;
  builder.plugin(shell::plugins::make_sql_plugin({{"sqlite:Halvora.db", list}}));
  auto app = builder.build(std::move(ctx), std::make_unique<shell::fake::FakePlatform>());
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.message(),
            "plugin sql: migration 15 (broken) failed: error returned from database: (code: 1) no such table: missing_table");
  auto c = open_db(home.path / "com.corvane.Halvora" / "Halvora.db");
  EXPECT_EQ(one(*c, "SELECT max(version) FROM _halvora_migrations"), 14);
  EXPECT_EQ(one(*c, "SELECT count(*) FROM sqlite_master WHERE name = 'oops'"), 0);
}

}  // namespace
}  // namespace halvora::sql_tests
