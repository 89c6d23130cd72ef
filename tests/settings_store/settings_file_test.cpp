#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include "settings_store/settings_file.hpp"
#include "settings_support.hpp"

namespace halvora::settings_store {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::stored;
using test::TempDir;
using test::write_bytes;

TEST(SettingsFile, CreatesPrivateFolderAndFile) {
  TempDir tmp;
  const fs::path dir = tmp.path / "a" / "com.corvane.Halvora";
  auto got = storage_get(dir);
  ASSERT_TRUE(got.has_value()) << got.message();
  EXPECT_TRUE(fs::is_directory(dir));  // even reading creates the folder
  EXPECT_FALSE(fs::exists(dir / "secure_storage.json"));
  ASSERT_TRUE(storage_save(dir, {{std::string(kSelectedModelKey), "m"}}));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "secure_storage.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto model = read_selected_model(dir);
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(*model, std::optional<std::string>("m"));
}

TEST(SettingsFile, PathFailures) {
  TempDir tmp;
  write_bytes(tmp.path / "plain", "x");
  auto r = storage_get(tmp.path / "plain" / "sub");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.message(), "Failed to create app data directory: Not a directory (os error 20)");
  auto s = storage_save({}, {});
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.message(), "Failed to get app data directory: unknown path");
  auto m = read_selected_model(tmp.path / "plain" / "sub");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.message(), "Failed to create app data directory: Not a directory (os error 20)");
}

TEST(SettingsFile, WriteFailureLeavesTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir tmp;
  ASSERT_TRUE(storage_save(tmp.path, {{std::string(kSelectedModelKey), "a"}}));
  fs::permissions(tmp.path, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  auto s = storage_save(tmp.path, {{std::string(kSelectedModelKey), "b"}});
  fs::permissions(tmp.path, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.message(), "Failed to write storage file: Permission denied (os error 13)");
  EXPECT_EQ(read_bytes(tmp.path / "secure_storage.json"), stored("a"));
}

// A write cut short (the file-size limit stops it after the first bytes, for root too):
// the old file stays whole and no temporary file is left.
TEST(SettingsFile, WriteCutShortLeavesTheFile) {
  TempDir tmp;
  ASSERT_TRUE(storage_save(tmp.path, {{std::string(kSelectedModelKey), "a"}}));
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto s = storage_save(tmp.path, {{std::string(kSelectedModelKey), std::string(5000, 'b')}});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.message(), "Failed to write storage file: File too large (os error 27)");
  EXPECT_EQ(read_bytes(tmp.path / "secure_storage.json"), stored("a"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path)) ++entries;
  EXPECT_EQ(entries, 1u);
}

// Writers and readers at once: every read sees one whole record.
TEST(SettingsFile, ConcurrentSavesAndReadsNeverSeeATornFile) {
  TempDir tmp;
  const fs::path file = tmp.path / "secure_storage.json";
  auto value_of = [](int writer, int round) {
    return std::string(20000, static_cast<char>('a' + writer)) + std::to_string(round);
  };
  ASSERT_TRUE(storage_save(tmp.path, {{std::string(kSelectedModelKey), value_of(0, 0)}}));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, reads{0};
  auto well_formed = [&](const std::string& v) { return v.size() > 20000 && v.find_first_not_of(v[0]) == 20000; };
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 60; ++i)
        if (!storage_save(tmp.path, {{std::string(kSelectedModelKey), value_of(w, i)}})) ++failures;
    });
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      while (!stop) {
        auto m = read_selected_model(tmp.path);
        if (!m || !*m || !well_formed(**m)) ++failures;
        // A reader that takes no lock at all still sees a whole file.
        auto parsed = parse_storage(read_bytes(file));
        if (!parsed || !parsed->selected_model || !well_formed(*parsed->selected_model)) ++failures;
        ++reads;
      }
    });
  for (int w = 0; w < 4; ++w) threads[static_cast<std::size_t>(w)].join();
  stop = true;
  for (std::size_t i = 4; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(reads.load(), 0);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path)) ++entries;
  EXPECT_EQ(entries, 1u);
}

// A writer killed between creating its temporary file and renaming it (kill -9) leaves
// the file behind; the next start removes it, and leaves alone what a running copy of
// the program is still writing, the settings file and anything else in the folder.
TEST(SettingsFile, StartUpRemovesTemporaryFilesThatKilledWritersLeft) {
  TempDir tmp;
  ASSERT_TRUE(storage_save(tmp.path, {{std::string(kSelectedModelKey), "a"}}));
  const fs::path left = tmp.path / ".secure_storage.json.Ab12Cd";
  write_bytes(left, R"({"selected_Halvora_model":"half)");
  const fs::path others[] = {tmp.path / "notes.json", tmp.path / ".secure_storage.json.old",
                             tmp.path / ".secure_storage.json.Ab12Cde", tmp.path / "secure_storage.json.Ab12Cd"};
  for (const auto& p : others) write_bytes(p, "x");
  fs::create_directory(tmp.path / ".secure_storage.json.dir123");

  // Another process in the middle of a write: it holds its temporary file locked.
  const fs::path busy = tmp.path / ".secure_storage.json.Busy00";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open(busy.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "y", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::close(ready[0]);

  remove_left_temporary_files(tmp.path);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(busy));
  for (const auto& p : others) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::is_directory(tmp.path / ".secure_storage.json.dir123"));
  EXPECT_EQ(read_bytes(tmp.path / "secure_storage.json"), stored("a"));

  // Killed before its rename: the next start takes its file away too.
  ASSERT_EQ(::kill(writer, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  remove_left_temporary_files(tmp.path);
  EXPECT_FALSE(fs::exists(busy));
  EXPECT_EQ(read_bytes(tmp.path / "secure_storage.json"), stored("a"));
  remove_left_temporary_files(tmp.path / "missing");  // no folder yet: nothing to do
}

// Start-up sweeps while saves run (a second copy starting beside the first): no save
// fails and none leaves a file behind.
TEST(SettingsFile, SweepsBesideRunningSavesBreakNone) {
  TempDir tmp;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 3; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 150; ++i)
        if (!storage_save(tmp.path, {{std::string(kSelectedModelKey), std::to_string(w * 1000 + i)}})) ++failures;
    });
  std::thread sweeper([&] {
    while (!stop) remove_left_temporary_files(tmp.path);
  });
  for (auto& t : threads) t.join();
  stop = true;
  sweeper.join();
  EXPECT_EQ(failures.load(), 0);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path)) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace halvora::settings_store
