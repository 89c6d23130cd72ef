#include "shell/plugins/sql/sql_plugin.hpp"

#include <map>
#include <mutex>

#include <spdlog/spdlog.h>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/sql/connection.hpp"
#include "shell/plugins/sql/database_url.hpp"

namespace halvora::shell::plugins {

namespace {

spdlog::logger& log() {
  static auto logger = [] {
    if (auto existing = spdlog::get("sql")) return existing;
    auto l = std::make_shared<spdlog::logger>("sql", spdlog::default_logger()->sinks().begin(),
                                              spdlog::default_logger()->sinks().end());
    l->set_level(spdlog::default_logger()->level());
    spdlog::register_logger(l);
    return l;
  }();
  return *logger;
}

// One connection per database, used by one statement (or transaction) at a time.
struct Database {
  std::mutex mutex;
  std::unique_ptr<sql::Connection> connection;
};

// Shared with the tasks, which may outlive a call on the main thread.
struct Registry {
  std::filesystem::path dir;
  sql::MigrationSets migrations;
  std::mutex mutex;  // guards `open`; held across an open so one URL opens once
  std::map<std::string, std::shared_ptr<Database>> open;

  Result<std::string> load(const std::string& url) {
    std::lock_guard lock(mutex);
    if (open.count(url)) return url;
    auto name = sql::database_file_name(url);
    if (!name) return name.error();
    if (auto s = ensure_dir(dir); !s) return s.error();
    auto conn = sql::Connection::open(dir / *name);
    if (!conn) return conn.error();
    if (auto it = migrations.find(url); it != migrations.end()) {
      if (auto s = (*conn)->migrate(it->second); !s) {
        log().error("migrating {} failed: {}", url, s.message());
        return s.error();
      }
    }
    auto db = std::make_shared<Database>();
    db->connection = std::move(*conn);
    open.emplace(url, std::move(db));
    return url;
  }

  Result<std::shared_ptr<Database>> find(const std::string& url) {
    std::lock_guard lock(mutex);
    auto it = open.find(url);
    if (it == open.end()) return make_error("database " + url + " is not loaded");
    return it->second;
  }

  Status close(const std::optional<std::string>& url) {
    std::lock_guard lock(mutex);
    if (!url) {
      open.clear();
      return ok();
    }
    if (!open.erase(*url)) return make_error("database " + *url + " is not loaded");
    return ok();
  }
};

class SqlPlugin final : public Plugin {
 public:
  explicit SqlPlugin(sql::MigrationSets migrations) : registry_(std::make_shared<Registry>()) {
    registry_->migrations = std::move(migrations);
  }

  std::string name() const override { return "sql"; }

  Status init(App& app) override {
    registry_->dir = app.paths().app_config;
    const Json& settings = app.config().plugins.contains("sql") ? app.config().plugins["sql"] : Json();
    if (settings.is_object() && settings.contains("preload")) {
      const Json& preload = settings["preload"];
      if (!preload.is_array()) return make_error("the setting `preload` is not a list");
      for (const auto& url : preload) {
        if (!url.is_string()) return make_error("the setting `preload` holds a value that is not a text");
        if (auto s = registry_->load(url.get<std::string>()); !s) return s.error();
      }
    }
    return ok();
  }

  bool handle(const std::string& command, Invoke& invoke, App& app) override {
    Args args(invoke);
    auto responder = std::make_shared<Responder>(std::move(invoke.responder));
    auto registry = registry_;
    if (command == "load") {
      auto db = args.required<std::string>("db");
      if (!db) return reject(*responder, db.message());
      app.runtime().spawn_blocking([registry, responder, url = *db] {
        auto r = registry->load(url);
        if (!r) return responder->reject(r.message());
        responder->resolve(*r);
      });
      return true;
    }
    if (command == "select" || command == "execute") {
      auto db = args.required<std::string>("db");
      if (!db) return reject(*responder, db.message());
      auto query = args.required<std::string>("query");
      if (!query) return reject(*responder, query.message());
      auto values = args.optional<std::vector<Json>>("values");
      if (!values) return reject(*responder, values.message());
      const bool is_select = command == "select";
      app.runtime().spawn_blocking(
          [registry, responder, is_select, url = *db, query = *query, values = values->value_or(std::vector<Json>{})] {
            auto database = registry->find(url);
            if (!database) return responder->reject(database.message());
            std::lock_guard lock((*database)->mutex);
            auto& conn = *(*database)->connection;
            if (is_select) {
              auto rows = conn.select(query, values);
              if (!rows) return responder->reject(rows.message());
              Json out = Json::array();
              for (auto& r : *rows) out.push_back(std::move(r));
              return responder->resolve(std::move(out));
            }
            auto r = conn.execute(query, values);
            if (!r) return responder->reject(r.message());
            responder->resolve(Json{{"rowsAffected", r->rows_affected}, {"lastInsertId", r->last_insert_id}});
          });
      return true;
    }
    if (command == "close") {
      auto db = args.optional<std::string>("db");
      if (!db) return reject(*responder, db.message());
      app.runtime().spawn_blocking([registry, responder, url = *db] {
        if (auto s = registry->close(url); !s) return responder->reject(s.message());
        responder->resolve(true);
      });
      return true;
    }
    invoke.responder = std::move(*responder);
    return false;
  }

 private:
  static bool reject(Responder& responder, const std::string& message) {
    responder.reject(message);
    return true;
  }
  std::shared_ptr<Registry> registry_;
};

}  // namespace

std::unique_ptr<Plugin> make_sql_plugin(sql::MigrationSets migrations) {
  return std::make_unique<SqlPlugin>(std::move(migrations));
}

}  // namespace halvora::shell::plugins
