// Migrations applied to a database that may hold anything: the input's first part
// is run first (it may fill or damage the ledger), each further part is one
// migration (version 1, 2, ...). Whatever the database held, migrating ends with a
// text or a success; a success on a ledger of our own leaves every version recorded.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "shell/plugins/sql/connection.hpp"

using namespace halvora;
namespace sql = halvora::shell::sql;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 6);
  auto conn = sql::Connection::open(":memory:");
  HALVORA_FUZZ_CHECK(conn.has_value());
  // Scripts that never end (a recursive query) are stopped, not waited for.
  (*conn)->limit_time(std::chrono::milliseconds(200));
  (void)(*conn)->run_script(parts[0]);
  std::vector<sql::Migration> migrations;
  for (std::size_t i = 1; i < parts.size(); ++i)
    migrations.push_back({static_cast<int>(i), "step_" + std::to_string(i), std::string(parts[i])});
  if (!(*conn)->migrate(migrations)) return 0;
  // A trigger, or a ledger made or edited by the SQL itself (its own column types
  // included), may keep the rows from reading back as versions.
  auto mentions = [&](std::string_view word, std::size_t from) {
    for (std::size_t i = from; i < parts.size(); ++i) {
      std::string lower(parts[i]);
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower.find(word) != std::string::npos) return true;
    }
    return false;
  };
  if (mentions("trigger", 0) || mentions("halvora_migrations", 0)) return 0;
  auto applied = (*conn)->applied_versions();
  HALVORA_FUZZ_CHECK(applied.has_value());
  for (const auto& m : migrations)
    HALVORA_FUZZ_CHECK(std::find(applied->begin(), applied->end(), m.version) != applied->end());
  return 0;
}
