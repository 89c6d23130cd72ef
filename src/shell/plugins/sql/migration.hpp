#pragma once
// Versioned schema migrations handed to the SQL plugin, by database URL.
#include <map>
#include <string>
#include <vector>

namespace halvora::shell::sql {

struct Migration {
  int version = 0;          // 1, 2, ...: applied in ascending order, each once
  std::string description;  // recorded in the ledger beside the version
  std::string sql;          // several statements; run one by one with SQLite's own parser
};

// "sqlite:NAME" -> its migrations.
using MigrationSets = std::map<std::string, std::vector<Migration>>;

// The application's own schema (config/migrations/*.sql, embedded at build time).
const std::vector<Migration>& app_migrations();

}  // namespace halvora::shell::sql
