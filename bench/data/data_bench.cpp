// The conversation store's two heavy calls at the connection, on a real file with the
// application's schema: saving a 500-message conversation (the batch the page sends)
// and listing every summary as the page's JSON text (beside it, the list counted per row
// with named rows, as it was read before the count was kept). The bridge and the page are
// not in these figures; bench/data_store.py measures the whole road.
//
//   build/bench/data/data_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// The machine's load average goes into the report's context: figures from a busy
// machine are only comparable with figures taken under a similar load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "shell/plugins/sql/connection.hpp"
#include "shell/plugins/sql/migration.hpp"

namespace {

namespace fs = std::filesystem;
using halvora::Json;
using halvora::shell::sql::Connection;
using halvora::shell::sql::Statement;

constexpr int kConversations = 10'000;
constexpr int kMessagesPer = 2;
constexpr int kSavedMessages = 500;
constexpr int kRowsPerInsert = 100;  // as the page sends them

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string placeholders(int rows, int columns) {
  std::string row = "(";
  for (int c = 0; c < columns; ++c) row += c ? ", ?" : "?";
  row += ")";
  std::string out;
  for (int r = 0; r < rows; ++r) out += (r ? ", " : "") + row;
  return out;
}

// The store's file, seeded once: 10,000 conversations of two messages each.
class Store {
 public:
  Store() {
    dir_ = fs::temp_directory_path() / ("halvora_data_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    auto c = Connection::open(dir_ / "Halvora.db");
    if (!c) throw std::runtime_error(c.message());
    conn_ = std::move(*c);
    if (auto s = conn_->migrate(halvora::shell::sql::app_migrations()); !s) throw std::runtime_error(s.message());
    const std::int64_t now = 1'700'000'000'000;
    std::vector<Statement> seed;
    for (int i = 0; i < kConversations; ++i) {
      const std::string id = "conv_" + std::to_string(i);
      const std::int64_t t = now - std::int64_t{i} * 60'000;
      seed.push_back({"INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, ?, ?)",
                      {id, "Call " + std::to_string(i), t, t}});
      for (int k = 0; k < kMessagesPer; ++k)
        seed.push_back({"INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)",
                        {"msg_" + std::to_string(i) + "_" + std::to_string(k), id, k % 2 ? "assistant" : "user",
                         "They asked about the enterprise contract renewal and the pilot timeline.", t + k}});
    }
    if (auto r = conn_->batch(seed); !r) throw std::runtime_error(r.message());
  }
  ~Store() {
    conn_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Connection& connection() { return *conn_; }

 private:
  fs::path dir_;
  std::unique_ptr<Connection> conn_;
};

Store& store() {
  static Store s;
  return s;
}

// What the page's saveConversation sends: upsert, delete, then the messages 100 rows a statement.
std::vector<Statement> save_batch() {
  const std::string id = "conv_bench_save";
  const std::int64_t base = 1'800'000'000'000;
  std::vector<Statement> out{
      {"INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, ?, ?) ON CONFLICT(id) DO UPDATE "
       "SET title = excluded.title, updated_at = excluded.updated_at",
       {id, "Bench", base, base}},
      {"DELETE FROM messages WHERE conversation_id = ?", {id}}};
  for (int start = 0; start < kSavedMessages; start += kRowsPerInsert) {
    Statement st{"INSERT INTO messages (id, conversation_id, role, content, timestamp, attached_files) VALUES " +
                     placeholders(kRowsPerInsert, 6),
                 {}};
    for (int i = start; i < start + kRowsPerInsert; ++i) {
      const char* role = i % 2 ? "assistant" : "user";
      for (Json v : {Json("msg_" + std::to_string(base + i) + "_" + role + "_b" + std::to_string(i)), Json(id),
                     Json(role), Json(std::string(200, 'x')), Json(base + i), Json(nullptr)})
        st.values.push_back(std::move(v));
    }
    out.push_back(std::move(st));
  }
  return out;
}

// The page's query: the count the message triggers keep, in the index's order.
const char* const kSummaries = "SELECT id, title, updated_at, message_count FROM conversations ORDER BY updated_at DESC, id";
// The same list counted per row, as it was read before the count was kept: the baseline.
const char* const kCountedSummaries =
    "SELECT c.id, c.title, c.created_at AS \"createdAt\", c.updated_at AS \"updatedAt\", "
    "(SELECT count(*) FROM messages m WHERE m.conversation_id = c.id) AS \"messageCount\", c.product_id AS "
    "\"productId\" FROM conversations c ORDER BY c.updated_at DESC, c.id";

void context(benchmark::State& state) {
  state.counters["load_1min"] = std::strtod(load_average().c_str(), nullptr);
}

void BM_Save500Messages(benchmark::State& state) {
  auto& conn = store().connection();
  const auto batch = save_batch();
  for (auto _ : state) {
    auto r = conn.batch(batch);
    if (!r) state.SkipWithError(r.message().c_str());
  }
  context(state);
}
BENCHMARK(BM_Save500Messages)->Unit(benchmark::kMillisecond)->UseRealTime();

void summaries_as_json(benchmark::State& state, const char* query, Connection::RowShape shape) {
  auto& conn = store().connection();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = conn.select_json(query, {}, shape);
    if (!text) state.SkipWithError(text.message().c_str());
    else bytes = text->size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  context(state);
}

// As the page asks for them: rows as arrays of values.
void BM_AllSummariesAsJson(benchmark::State& state) {
  summaries_as_json(state, kSummaries, Connection::RowShape::arrays);
}
BENCHMARK(BM_AllSummariesAsJson)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AllSummariesCountedPerRow(benchmark::State& state) {
  summaries_as_json(state, kCountedSummaries, Connection::RowShape::objects);
}
BENCHMARK(BM_AllSummariesCountedPerRow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
