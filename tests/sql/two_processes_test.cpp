// Two copies of the program running at once share one database and one settings file.
// The parent test starts this binary twice as writers, released together on a fresh
// application directory, and checks afterwards that nothing was lost or torn.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "settings_store/settings_file.hpp"
#include "shell/plugins/sql/sql_plugin.hpp"
#include "sql_support.hpp"

extern char** environ;

namespace halvora::sql_tests {
namespace {

using test_support::plugin_list;
using test_support::plugin_options;
using test_support::TestHost;

constexpr int kMessages = 150;
constexpr int kSaveEvery = 10;
constexpr const char* kHomeVar = "HALVORA_TWO_WRITERS_HOME";
constexpr const char* kNameVar = "HALVORA_TWO_WRITERS_NAME";
constexpr const char* kGoVar = "HALVORA_TWO_WRITERS_GO_FD";

std::string model(const std::string& writer, int i) {
  return R"({"id":")" + writer + "-" + std::to_string(i) + R"("})";
}

std::unique_ptr<TestHost> start_app() {
  return std::make_unique<TestHost>(plugin_options(
      plugin_list(shell::plugins::make_sql_plugin({{"sqlite:Halvora.db", shell::sql::app_migrations()}})),
      Json{{"sql", {{"preload", {"sqlite:Halvora.db"}}}}}));
}

// One running copy: starts (migrating the database), then writes messages and saves
// the selected model in turns.
TEST(TwoWriters, Writer) {
  const char* home = std::getenv(kHomeVar);
  if (!home) GTEST_SKIP() << "started by TwoWriters.NothingIsLostOrTorn";
  const std::string name = std::getenv(kNameVar);
  // Both wait here until the parent closes its end, so their starts overlap.
  char byte;
  while (::read(std::atoi(std::getenv(kGoVar)), &byte, 1) > 0) {
  }
  ::setenv("XDG_DATA_HOME", home, 1);
  auto app = start_app();
  const fs::path app_data = fs::path(home) / "com.corvane.Halvora";
  const Json db = "sqlite:Halvora.db";
  const std::string conversation = "conv_" + name;
  auto r = app->call("main", "plugin:sql|execute",
                     {{"db", db},
                      {"query", "INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?, ?, 1, 1)"},
                      {"values", {conversation, name}}});
  ASSERT_TRUE(r.ok) << r.error;
  for (int i = 0; i < kMessages; ++i) {
    r = app->call(
        "main", "plugin:sql|execute",
        {{"db", db},
         {"query", "INSERT INTO messages (id, conversation_id, role, content, timestamp) VALUES (?, ?, ?, ?, ?)"},
         {"values", {"msg_" + name + "_" + std::to_string(i), conversation, "user", "text", i}}});
    ASSERT_TRUE(r.ok) << r.error;
    if (i % kSaveEvery == 0) {
      auto saved =
          settings_store::storage_save(app_data, {{std::string(settings_store::kSelectedModelKey), model(name, i)}});
      ASSERT_TRUE(saved.has_value()) << saved.message();
      auto read = settings_store::storage_get(app_data);
      ASSERT_TRUE(read.has_value()) << read.message();
      ASSERT_TRUE(read->selected_model.has_value());
    }
  }
}

pid_t start_writer(const std::string& name, const fs::path& home, int go_fd) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kHomeVar) + "=" + home.string());
  env_text.push_back(std::string(kNameVar) + "=" + name);
  env_text.push_back(std::string(kGoVar) + "=" + std::to_string(go_fd));
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=TwoWriters.Writer";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
  return pid;
}

TEST(TwoWriters, NothingIsLostOrTorn) {
  TempDir home;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  ::fcntl(go[1], F_SETFD, FD_CLOEXEC);  // only the read end goes to the writers
  const pid_t a = start_writer("a", home.path, go[0]);
  const pid_t b = start_writer("b", home.path, go[0]);
  ::close(go[0]);
  ::close(go[1]);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid << " failed: " << status;
  }

  const fs::path app_data = home.path / "com.corvane.Halvora";
  auto c = open_db(app_data / "Halvora.db");
  ASSERT_TRUE(c);
  EXPECT_EQ(one(*c, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(one(*c, "SELECT count(*) FROM _halvora_migrations"), 16);
  for (const char* conversation : {"conv_a", "conv_b"})
    EXPECT_EQ(one(*c, "SELECT count(*) FROM messages WHERE conversation_id = ?", {conversation}), kMessages)
        << conversation;
  // The settings file holds whole records only: the last save of one of the two.
  auto stored = settings_store::storage_get(app_data);
  ASSERT_TRUE(stored.has_value()) << stored.message();
  const int last = (kMessages - 1) / kSaveEvery * kSaveEvery;
  EXPECT_TRUE(stored->selected_model == model("a", last) || stored->selected_model == model("b", last))
      << stored->selected_model.value_or("(none)");
  for (const auto& entry : fs::directory_iterator(app_data))
    EXPECT_EQ(entry.path().filename().string().rfind(".secure_storage.json.", 0), std::string::npos)
        << "a temporary file was left: " << entry.path();
  // And the next start opens it as before.
  ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  auto app = start_app();
  auto r = app->call("main", "plugin:sql|select",
                     {{"db", "sqlite:Halvora.db"}, {"query", "SELECT count(*) AS n FROM messages"}});
  EXPECT_EQ(r.value.dump(), R"([{"n":)" + std::to_string(2 * kMessages) + "}]");
}

}  // namespace
}  // namespace halvora::sql_tests
