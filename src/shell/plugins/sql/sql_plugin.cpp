#include "shell/plugins/sql/sql_plugin.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/log.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/sql/connection.hpp"
#include "shell/plugins/sql/database_url.hpp"
#include "shell/plugins/sql/serial_worker.hpp"

namespace halvora::shell::plugins {

namespace {

// One connection per database and one thread that runs its statements in turn.
struct Database {
  std::unique_ptr<sql::Connection> connection;
  sql::SerialWorker worker;  // destroyed first: joined before the connection closes
  ~Database() { connection->stop(); }
};

struct Registry {
  std::filesystem::path dir;
  sql::MigrationSets migrations;
  std::chrono::milliseconds time_limit{0};
  std::mutex mutex;  // guards `open`
  std::map<std::string, std::unique_ptr<Database>> open;
  sql::SerialWorker control;  // loads and closes; destroyed before the databases

  // Opens and migrates the database unless it is open; on the control thread (or
  // at start-up, before any page runs).
  Result<std::string> load(const std::string& url) {
    {
      std::lock_guard lock(mutex);
      if (open.count(url)) return url;
    }
    auto name = sql::database_file_name(url);
    if (!name) return name.error();
    if (auto s = ensure_dir(dir); !s) return s.error();
    auto conn = sql::Connection::open(dir / *name);
    if (!conn) return conn.error();
    if (auto it = migrations.find(url); it != migrations.end()) {
      if (auto s = (*conn)->migrate(it->second); !s) {
        module_log("sql").error("migrating {} failed: {}", url, s.message());
        return s.error();
      }
    }
    auto db = std::make_unique<Database>();
    db->connection = std::move(*conn);
    std::lock_guard lock(mutex);
    open.emplace(url, std::move(db));
    return url;
  }

  // Queues `job` on the database's thread; it gets null when the database closes
  // before the job's turn. False when the database is not loaded.
  bool submit(const std::string& url, std::function<void(sql::Connection*)> job) {
    std::lock_guard lock(mutex);
    auto it = open.find(url);
    if (it == open.end()) return false;
    it->second->worker.post(
        [conn = it->second->connection.get(), job = std::move(job)](bool closed) { job(closed ? nullptr : conn); });
    return true;
  }

  // Stops what runs on the closed databases and waits for their threads.
  Status close(const std::optional<std::string>& url) {
    std::vector<std::unique_ptr<Database>> closing;
    {
      std::lock_guard lock(mutex);
      if (!url) {
        for (auto& [u, db] : open) closing.push_back(std::move(db));
        open.clear();
      } else {
        auto it = open.find(*url);
        if (it == open.end()) return make_error("database " + *url + " is not loaded");
        closing.push_back(std::move(it->second));
        open.erase(it);
      }
    }
    for (auto& db : closing) db->connection->stop();
    closing.clear();
    return ok();
  }
};

// The host configuration's `preload` list of database URLs.
Result<std::vector<std::string>> preload_urls(const HostConfig& config) {
  std::vector<std::string> urls;
  const Json& settings = config.plugins.contains("sql") ? config.plugins["sql"] : Json();
  if (!settings.is_object() || !settings.contains("preload")) return urls;
  const Json& preload = settings["preload"];
  if (!preload.is_array()) return make_error("the setting `preload` is not a list");
  for (const auto& url : preload) {
    if (!url.is_string()) return make_error("the setting `preload` holds a value that is not a text");
    urls.push_back(url.get<std::string>());
  }
  return urls;
}

Status load_all(Registry& registry, const std::vector<std::string>& urls) {
  for (const auto& url : urls)
    if (auto s = registry.load(url); !s) return s.error();
  return ok();
}

Error not_loaded(const std::string& url) { return make_error("database " + url + " is not loaded"); }

// {query, values?} of a batch.
Result<sql::Statement> decode_statement(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct Statement");
  auto query = value.find("query");
  if (query == value.end()) return make_error("missing field `query`");
  auto text = decode_as<std::string>(*query);
  if (!text) return text.error();
  sql::Statement st{std::move(*text), {}};
  if (auto values = value.find("values"); values != value.end() && !values->is_null()) {
    auto list = decode_as<std::vector<Json>>(*values);
    if (!list) return list.error();
    st.values = std::move(*list);
  }
  return st;
}

Json exec_json(const sql::ExecResult& r) {
  return Json{{"rowsAffected", r.rows_affected}, {"lastInsertId", r.last_insert_id}};
}

class SqlPlugin final : public Plugin {
 public:
  SqlPlugin(sql::MigrationSets migrations, SqlOptions options) : registry_(std::make_unique<Registry>()) {
    registry_->migrations = std::move(migrations);
    registry_->time_limit = options.time_limit;
    declare("load", [this](Invoke& invoke, App&) { load(invoke); });
    declare("select", [this](Invoke& invoke, App&) { run(Run::select, invoke); });
    declare("execute", [this](Invoke& invoke, App&) { run(Run::execute, invoke); });
    declare("batch", [this](Invoke& invoke, App&) { run(Run::batch, invoke); });
    declare("close", [this](Invoke& invoke, App&) { close(invoke); });
  }

  std::string name() const override { return "sql"; }

  // The preloaded databases open and migrate on the control thread while the program
  // starts and the pages load; the shell holds the pages' SQL calls until they have (see
  // when_started), so a call never finds a database half migrated or not yet loaded.
  void prepare(const AppContext& context, const Paths& paths) override {
    registry_->dir = paths.app_config;
    prepared_ = true;
    auto urls = preload_urls(context.config);
    if (!urls) {
      preloaded_ = urls.error();
      return;
    }
    registry_->control.post([this, urls = std::move(*urls)](bool closed) {
      preloaded_ = closed ? Status(make_error("the database plugin has stopped")) : load_all(*registry_, urls);
    });
  }

  Status init(App& app) override {
    if (prepared_) return ok();
    registry_->dir = app.paths().app_config;
    auto urls = preload_urls(app.config());
    if (!urls) return urls.error();
    return load_all(*registry_, *urls);
  }

  // Behind the preload on the control thread, which runs its jobs in turn.
  void when_started(std::function<void(Status)> done) override {
    if (!prepared_) return done(ok());
    registry_->control.post([this, done = std::move(done)](bool closed) {
      done(closed ? Status(make_error("the database plugin has stopped")) : preloaded_);
    });
  }

 private:
  enum class Run { select, execute, batch };

  void load(Invoke& invoke) {
    auto db = Args(invoke).required<std::string>("db");
    if (!db) return invoke.responder.reject(db.message());
    Registry* registry = registry_.get();  // outlives its threads, which it joins
    registry->control.post([registry, responder = shared(invoke), url = *db](bool closed) {
      if (closed) return responder->reject(not_loaded(url).message);
      auto r = registry->load(url);
      if (!r) return responder->reject(r.message());
      responder->resolve(*r);
    });
  }

  void run(Run kind, Invoke& invoke) {
    Args args(invoke);
    auto& responder = invoke.responder;
    auto db = args.required<std::string>("db");
    if (!db) return responder.reject(db.message());
    std::vector<sql::Statement> statements;
    auto shape = sql::Connection::RowShape::objects;
    if (kind == Run::batch) {
      auto list = args.required<std::vector<Json>>("statements");
      if (!list) return responder.reject(list.message());
      for (const auto& item : *list) {
        auto st = decode_statement(item);
        if (!st) return responder.reject(invalid_args_text("statements", invoke.name, st.message()));
        statements.push_back(std::move(*st));
      }
    } else {
      auto query = args.required<std::string>("query");
      if (!query) return responder.reject(query.message());
      auto values = args.optional<std::vector<Json>>("values");
      if (!values) return responder.reject(values.message());
      statements.push_back({std::move(*query), values->value_or(std::vector<Json>{})});
      // A select may ask for its rows as arrays of values, in column order.
      auto arrays = args.optional<bool>("arrays");
      if (!arrays) return responder.reject(arrays.message());
      if (kind == Run::select && arrays->value_or(false)) shape = sql::Connection::RowShape::arrays;
    }
    Registry* registry = registry_.get();
    const std::string url = *db;
    const auto limit = registry->time_limit;
    auto answer = shared(invoke);
    auto job = [answer, url, kind, limit, shape, statements = std::move(statements)](sql::Connection* conn) {
      if (!conn) return answer->reject(not_loaded(url).message);
      conn->limit_time(limit);
      run_statements(*conn, kind, statements, shape, *answer);
      conn->limit_time(std::nullopt);
    };
    if (!registry->submit(url, std::move(job))) answer->reject(not_loaded(url).message);
  }

  void close(Invoke& invoke) {
    auto db = Args(invoke).optional<std::string>("db");
    if (!db) return invoke.responder.reject(db.message());
    Registry* registry = registry_.get();
    registry->control.post([registry, responder = shared(invoke), url = *db](bool closed) {
      if (closed) return responder->reject("the database plugin has stopped");
      if (auto s = registry->close(url); !s) return responder->reject(s.message());
      responder->resolve(true);
    });
  }

  static std::shared_ptr<Responder> shared(Invoke& invoke) {
    return std::make_shared<Responder>(std::move(invoke.responder));
  }

  static void run_statements(sql::Connection& conn, Run kind, const std::vector<sql::Statement>& statements,
                             sql::Connection::RowShape shape, Responder& responder) {
    if (kind == Run::select) {
      auto rows = conn.select_json(statements[0].query, statements[0].values, shape);
      if (!rows) return responder.reject(rows.message());
      return responder.resolve_json_text(std::move(*rows));
    }
    if (kind == Run::execute) {
      auto r = conn.execute(statements[0].query, statements[0].values);
      if (!r) return responder.reject(r.message());
      return responder.resolve(exec_json(*r));
    }
    auto results = conn.batch(statements);
    if (!results) return responder.reject(results.message());
    Json out = Json::array();
    for (const auto& r : *results) out.push_back(exec_json(r));
    responder.resolve(std::move(out));
  }

  bool prepared_ = false;   // prepare() ran: the preload is on the control thread
  Status preloaded_ = ok();  // the preload's outcome; written and read on the control thread
  std::unique_ptr<Registry> registry_;  // last: its threads, joined first, use the members above
};

}  // namespace

std::unique_ptr<Plugin> make_sql_plugin(sql::MigrationSets migrations, SqlOptions options) {
  return std::make_unique<SqlPlugin>(std::move(migrations), options);
}

}  // namespace halvora::shell::plugins
