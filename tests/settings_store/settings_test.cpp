/*
 * Exercises settings storage on the real file system at two levels: a table runs the get, save and
 * remove commands through an application on the fake platform, and the later tests call the
 * storage functions directly on a folder. TempDir gives each row or test its own folder, which
 * keeps the exact-byte and entry-count checks independent. The direct tests cover permissions,
 * failed and shortened writes, readers beside writers, and the sweep of temporary files. Some
 * tests change process-wide state, such as an environment variable, a resource limit or a signal
 * action, and there the order of steps matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include "settings_store/settings_commands.hpp"
#include "settings_store/settings_file.hpp"
#include "shell/app.hpp"
#include "shell/platform/fake/fake_platform.hpp"

namespace halvora::settings_store {
namespace {

namespace fs = std::filesystem;

// Owns a folder under /tmp for the lifetime of the object and removes it together with its
// contents.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array; the
    // folder it creates has mode 0700.
    char tmpl[] = "/tmp/halvora-settings-test.XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // Deleting entries needs write and search permission on the folder, which a test may have
    // taken away, so the owner's rights are added back first. The error_code overloads keep the
    // destructor from throwing.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

// An absent file gives an empty string, just as an empty file does, so the table test checks that
// the file exists before it compares bytes.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes in place, without a temporary file, and replaces earlier content. The length comes from
// the string, so NUL bytes are written too, and the stream is closed on return, before the code
// under test opens the file. The parent folder must exist.
void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// An application whose data directory is a private folder; the settings command
// bodies run against it as the command table would run them.
struct SettingsApp {
  // Members are destroyed in reverse order, so this folder outlives app and commands.
  TempDir home;
  shell::App app;
  shell::CommandSet commands;

  // The environment variable is set ahead of the build so that the application's data directory
  // lands under home. It applies to the whole process and is replaced by the next SettingsApp.
  SettingsApp() {
    ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    shell::AppContext ctx;
    ctx.config.identifier = "com.corvane.Halvora";
    auto built = shell::Builder().build(std::move(ctx), std::make_unique<shell::fake::FakePlatform>());
    // Thrown because a constructor cannot use ASSERT; GoogleTest turns the exception into a test
    // failure that carries the message.
    if (!built) throw std::runtime_error(built.message());
    app = *built;
    register_settings_commands(commands);
  }
  // Stops the runtime before the members, and with them the data folder, are destroyed.
  ~SettingsApp() { app.runtime().shutdown(); }
  fs::path dir() const { return app.paths().app_data; }
  fs::path file() const { return dir() / "secure_storage.json"; }

  // Looks the command up, runs its body at once and hands back the answer. The responder writes to
  // a local through a reference, so this works for commands that answer before the body returns.
  // The name has to be a registered one.
  shell::Answer call(const std::string& name, Json args) {
    // The rejection with "no answer" remains if the responder is not called, so silence cannot
    // pass for success.
    shell::Answer got{false, nullptr, "no answer"};
    shell::Invoke inv;
    inv.name = name;
    inv.payload.body = std::move(args);
    inv.responder = shell::Responder([&](shell::Answer a) { got = std::move(a); });
    commands.find(name)->body(inv, app);
    return got;
  }
};

// Tag for a starting state with the folder in place but no settings file.
struct Missing {};
// Tag for a folder standing where the settings file belongs, so that reading fails though the path
// exists.
struct Directory {};
using Before = std::variant<Missing, Directory, std::string>;

// One case: the state before, the call, and the expected answer and state after. For a row with an
// error, value is not compared; for a row with unchanged set, after is not looked at.
struct Row {
  const char* what;
  Before before;
  std::string command;
  // An empty {} here is a null Json, which the loop turns into an empty object before the call.
  Json args;
  Json value;                        // expected answer when ok
  std::string error;                 // expected rejection; empty when ok
  std::optional<std::string> after;  // file bytes after; nullopt: no file
  bool unchanged = false;            // file after equals file before
};

// What is on disk when there is no selected model: the member is present and null, 31 bytes in
// all.
const std::string kNull = R"({"selected_Halvora_model":null})";
// Builds the expected file bytes with a compact dump, so the code under test must write no extra
// white space to match.
std::string stored(const std::string& v) { return Json{{"selected_Halvora_model", v}}.dump(); }
const std::string kKey = "selected_Halvora_model";
Json item(const std::string& k, const Json& v) { return Json{{"key", k}, {"value", v}}; }
Json items(std::initializer_list<Json> list) {
  // An array from the start, so that an empty list is sent as [] and not as null.
  Json a = Json::array();
  for (const auto& i : list) a.push_back(i);
  return Json{{"items", a}};
}
// Takes strings rather than Json values, because remove names its keys without any value beside
// them.
Json keys(std::initializer_list<std::string> list) {
  Json a = Json::array();
  for (const auto& k : list) a.push_back(k);
  return Json{{"keys", a}};
}
// The expected answer of get; passing nullptr gives the member with null, as for a missing file.
Json record(const Json& v) { return Json{{"selected_Halvora_model", v}}; }

TEST(SettingsCommands, AnswersAndFileBytes) {
  // The record after the mark is valid, so the three leading bytes alone make get fail, at column
  // 1; save treats the file as unparsable and replaces it.
  const std::string bom = "\xEF\xBB\xBF" + kNull;
  // The second name ends at byte 54 (26 bytes up to the first colon, 4 for "a" and the comma, 24
  // for the quoted name), which is the column in the expected error.
  const std::string dup = R"({"selected_Halvora_model":"a","selected_Halvora_model":"b"})";
  const std::string extra = R"({"theme":[1,2],"selected_Halvora_model":"a","x":{"y":null}})";
  const std::string parse = "Failed to parse storage file: ";
  // The rows fix how the commands differ on bad files: get and remove reject text that does not
  // parse, while save overwrites it, yet save still fails on bytes that are not UTF-8 or on a
  // folder. An unknown key leaves the file as it was even after a good key, so the keys are
  // checked before anything is written. With no file, remove succeeds for an unknown key and
  // creates nothing.
  const std::vector<Row> rows = {
      // get
      {"missing file", Missing{}, "secure_storage_get", {}, record(nullptr), "", std::nullopt},
      {"stored value", stored("m1"), "secure_storage_get", {}, record("m1"), "", {}, true},
      {"empty value", stored(""), "secure_storage_get", {}, record(""), "", {}, true},
      {"extra members", extra, "secure_storage_get", {}, record("a"), "", {}, true},
      {"white space around", " \n" + stored("a") + "\n\t", "secure_storage_get", {}, record("a"), "", {}, true},
      {"member missing", "{}", "secure_storage_get", {}, record(nullptr), "", {}, true},
      {"corrupt", "not json", "secure_storage_get", {}, {}, parse + "expected value at line 1 column 2", {}, true},
      {"empty file",
       "",
       "secure_storage_get",
       {},
       {},
       parse + "EOF while parsing a value at line 1 column 0",
       {},
       true},
      {"byte-order mark", bom, "secure_storage_get", {}, {}, parse + "expected value at line 1 column 1", {}, true},
      {"duplicate member",
       dup,
       "secure_storage_get",
       {},
       {},
       parse + "duplicate field `selected_Halvora_model` at line 1 column 54",
       {},
       true},
      {"trailing characters",
       kNull + " x",
       "secure_storage_get",
       {},
       {},
       parse + "trailing characters at line 1 column 33",
       {},
       true},
      {"NUL byte and more after the object",
       kNull + std::string("\0x", 2),
       "secure_storage_get",
       {},
       {},
       parse + "trailing characters at line 1 column 32",
       {},
       true},
      {"wrong type",
       R"({"selected_Halvora_model":5})",
       "secure_storage_get",
       {},
       {},
       parse + "invalid type: integer `5`, expected a string",
       {},
       true},
      {"not an object",
       "[]",
       "secure_storage_get",
       {},
       {},
       parse + "invalid type: sequence, expected struct SecureStorage",
       {},
       true},
      {"not UTF-8",
       "{\"selected_Halvora_model\":\"\xff\"}",
       "secure_storage_get",
       {},
       {},
       "Failed to read storage file: stream did not contain valid UTF-8",
       {},
       true},
      {"file is a folder",
       Directory{},
       "secure_storage_get",
       {},
       {},
       "Failed to read storage file: Is a directory (os error 21)",
       std::nullopt},
      // save
      {"first save", Missing{}, "secure_storage_save", items({item(kKey, R"({"id":"m","name":"M"})")}), nullptr, "",
       stored(R"({"id":"m","name":"M"})")},
      {"empty list creates the file", Missing{}, "secure_storage_save", items({}), nullptr, "", kNull},
      {"later item wins", stored("old"), "secure_storage_save", items({item(kKey, "a"), item(kKey, "b")}), nullptr, "",
       stored("b")},
      {"empty text stays text", stored("old"), "secure_storage_save", items({item(kKey, "")}), nullptr, "",
       R"({"selected_Halvora_model":""})"},
      {"array form", stored("old"), "secure_storage_save", Json{{"items", Json::array({Json::array({kKey, "a"})})}},
       nullptr, "", stored("a")},
      {"escaping", Missing{}, "secure_storage_save", items({item(kKey, "\xC3\xA9\"\\\n\x01")}), nullptr, "",
       "{\"selected_Halvora_model\":\"\xC3\xA9\\\"\\\\\\n\\u0001\"}"},
      {"unknown key after a good one",
       stored("old"),
       "secure_storage_save",
       items({item(kKey, "a"), item("other", "x")}),
       {},
       "Invalid storage key: other",
       {},
       true},
      {"key differs in case",
       stored("old"),
       "secure_storage_save",
       items({item("Selected_Halvora_model", "a")}),
       {},
       "Invalid storage key: Selected_Halvora_model",
       {},
       true},
      {"key with a space",
       stored("old"),
       "secure_storage_save",
       items({item(kKey + " ", "a")}),
       {},
       "Invalid storage key: selected_Halvora_model ",
       {},
       true},
      {"unknown key, no file",
       Missing{},
       "secure_storage_save",
       items({item("other", "x")}),
       {},
       "Invalid storage key: other",
       std::nullopt},
      {"corrupt is replaced", "not json", "secure_storage_save", items({item(kKey, "a")}), nullptr, "", stored("a")},
      {"byte-order mark is replaced", bom, "secure_storage_save", items({item(kKey, "a")}), nullptr, "", stored("a")},
      {"duplicate is replaced", dup, "secure_storage_save", items({}), nullptr, "", kNull},
      {"extra members dropped", extra, "secure_storage_save", items({}), nullptr, "", stored("a")},
      {"not UTF-8 is a read failure",
       "\xff",
       "secure_storage_save",
       items({item(kKey, "a")}),
       {},
       "Failed to read storage file: stream did not contain valid UTF-8",
       {},
       true},
      {"file is a folder",
       Directory{},
       "secure_storage_save",
       items({item(kKey, "a")}),
       {},
       "Failed to read storage file: Is a directory (os error 21)",
       std::nullopt},
      {"items missing",
       stored("old"),
       "secure_storage_save",
       Json::object(),
       {},
       "invalid args `items` for command `secure_storage_save`: command secure_storage_save missing required key items",
       {},
       true},
      {"items not a list",
       stored("old"),
       "secure_storage_save",
       Json{{"items", "x"}},
       {},
       "invalid args `items` for command `secure_storage_save`: invalid type: string \"x\", expected a sequence",
       {},
       true},
      {"null value",
       stored("old"),
       "secure_storage_save",
       items({item(kKey, nullptr)}),
       {},
       "invalid args `items` for command `secure_storage_save`: invalid type: null, expected a string",
       {},
       true},
      {"value missing",
       stored("old"),
       "secure_storage_save",
       items({Json{{"key", kKey}}}),
       {},
       "invalid args `items` for command `secure_storage_save`: missing field `value`",
       {},
       true},
      // remove
      {"missing file, unknown key", Missing{}, "secure_storage_remove", keys({"bogus"}), nullptr, "", std::nullopt},
      {"remove the key", stored("a"), "secure_storage_remove", keys({kKey}), nullptr, "", kNull},
      {"remove nothing rewrites", extra, "secure_storage_remove", keys({}), nullptr, "", stored("a")},
      {"unknown key",
       stored("a"),
       "secure_storage_remove",
       keys({kKey, "bogus"}),
       {},
       "Invalid storage key: bogus",
       {},
       true},
      {"corrupt",
       "{",
       "secure_storage_remove",
       keys({kKey}),
       {},
       parse + "EOF while parsing an object at line 1 column 1",
       {},
       true},
      {"duplicate member",
       dup,
       "secure_storage_remove",
       keys({kKey}),
       {},
       parse + "duplicate field `selected_Halvora_model` at line 1 column 54",
       {},
       true},
      {"keys not a list",
       stored("a"),
       "secure_storage_remove",
       Json{{"keys", Json::object()}},
       {},
       "invalid args `keys` for command `secure_storage_remove`: invalid type: map, expected a sequence",
       {},
       true},
  };
  for (const auto& row : rows) {
    // The command is part of the trace because names such as "corrupt" and "duplicate member"
    // occur under more than one command.
    SCOPED_TRACE(std::string(row.command) + ": " + row.what);
    SettingsApp t;
    fs::create_directories(t.dir());
    std::optional<std::string> before;
    if (auto* bytes = std::get_if<std::string>(&row.before)) {
      write_bytes(t.file(), *bytes);
      // Kept for rows with unchanged set; it stays empty when the row starts without a regular
      // file.
      before = *bytes;
    } else if (std::holds_alternative<Directory>(row.before)) {
      fs::create_directory(t.file());
    }
    auto answer = t.call(row.command, row.args.is_null() ? Json::object() : row.args);
    if (row.error.empty()) {
      EXPECT_TRUE(answer.ok) << answer.error;
      EXPECT_EQ(answer.value, row.value);
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.error, row.error);
    }
    // Reading bytes makes no sense for a folder, so these rows check that it was not replaced and
    // skip the rest.
    if (std::holds_alternative<Directory>(row.before)) {
      EXPECT_TRUE(fs::is_directory(t.file()));
      continue;
    }
    const std::optional<std::string> expected = row.unchanged ? before : row.after;
    if (!expected) {
      EXPECT_FALSE(fs::exists(t.file()));
    } else {
      // Returns from the test on failure, so the rows after this one do not run.
      ASSERT_TRUE(fs::exists(t.file()));
      EXPECT_EQ(read_bytes(t.file()), *expected);
    }
    // Nothing but the settings file is left behind (no temporary files).
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.dir())) ++entries;
    // Dot files are counted too, which is how a forgotten temporary file would show.
    EXPECT_EQ(entries, expected ? 1u : 0u);
  }
}

TEST(SettingsFile, CreatesPrivateFolderAndFile) {
  TempDir tmp;
  // Two levels are absent here, so the code under test has to create the parent as well.
  const fs::path dir = tmp.path / "a" / "com.corvane.Halvora";
  auto got = storage_get(dir);
  ASSERT_TRUE(got.has_value()) << got.message();
  EXPECT_TRUE(fs::is_directory(dir));  // even reading creates the folder
  EXPECT_FALSE(fs::exists(dir / "secure_storage.json"));
  ASSERT_TRUE(storage_save(dir, {{std::string(kSelectedModelKey), "m"}}));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permission bits: 0700 for the folder, 0600
  // for the file.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "secure_storage.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto model = read_selected_model(dir);
  ASSERT_TRUE(model.has_value());
  // There are two layers: the result says whether the read worked, and the optional inside it
  // whether a model is stored.
  EXPECT_EQ(*model, std::optional<std::string>("m"));
}

TEST(SettingsFile, PathFailures) {
  TempDir tmp;
  // A regular file used as a parent makes creating "sub" fail with os error 20, for root as well,
  // so this test needs no skip.
  write_bytes(tmp.path / "plain", "x");
  auto r = storage_get(tmp.path / "plain" / "sub");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.message(), "Failed to create app data directory: Not a directory (os error 20)");
  // An empty folder path is an error of its own, reported even though there are no items to save.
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
  // Read and search remain but write is gone, so the existing file can still be read while no new
  // entry can be created beside it.
  fs::permissions(tmp.path, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  auto s = storage_save(tmp.path, {{std::string(kSelectedModelKey), "b"}});
  // Restored before the first check, because a failing ASSERT leaves the test at once.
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
  // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets the write
  // fail with os error 27 instead, which the save can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so an ordinary user can raise the soft
  // one again afterwards.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The record would be 5029 bytes (26 up to the colon, 5002 for the quoted value, 1 for the
  // brace), well past the limit of 1000.
  auto s = storage_save(tmp.path, {{std::string(kSelectedModelKey), std::string(5000, 'b')}});
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit is lifted before the signal action returns to its earlier state; the other way
  // round, a large write in between could end the process.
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
  // 20000 copies of the writer's letter and then the round: writer 2 in round 7 gives 20000 times
  // c followed by 7.
  auto value_of = [](int writer, int round) {
    return std::string(20000, static_cast<char>('a' + writer)) + std::to_string(round);
  };
  // Saved before the threads start, so a reader that finds no model has found a real failure.
  ASSERT_TRUE(storage_save(tmp.path, {{std::string(kSelectedModelKey), value_of(0, 0)}}));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, reads{0};
  // The first character that differs from the leading letter must be at index 20000, where the
  // round begins. Letters of two writers mixed in one value would put it earlier, and a value cut
  // short fails the size test.
  auto well_formed = [&](const std::string& v) { return v.size() > 20000 && v.find_first_not_of(v[0]) == 20000; };
  std::vector<std::thread> threads;
  // Four writers with 60 saves each, 240 in all. The index w is captured by value because the loop
  // changes it while the threads run; the captured references stay valid because the threads are
  // joined before the test ends.
  for (int w = 0; w < 4; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 60; ++i)
        if (!storage_save(tmp.path, {{std::string(kSelectedModelKey), value_of(w, i)}})) ++failures;
    });
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      while (!stop) {
        auto m = read_selected_model(tmp.path);
        // Checked in order: the read worked, a model is stored, its text is whole. Failures are
        // counted in an atomic and asserted once, after the joins.
        if (!m || !*m || !well_formed(**m)) ++failures;
        // A reader that takes no lock at all still sees a whole file.
        auto parsed = parse_storage(read_bytes(file));
        if (!parsed || !parsed->selected_model || !well_formed(*parsed->selected_model)) ++failures;
        ++reads;
      }
    });
  // The first four threads are the writers. They are joined before stop is set, so the readers run
  // for as long as saves do; joining the readers first would wait forever.
  for (int w = 0; w < 4; ++w) threads[static_cast<std::size_t>(w)].join();
  stop = true;
  for (std::size_t i = 4; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(failures.load(), 0);
  // Without a single completed read the zero failures above would say little about readers.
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
  // The sweep matches the dotted prefix followed by six characters; this file fits and is not
  // locked, so it must go.
  const fs::path left = tmp.path / ".secure_storage.json.Ab12Cd";
  write_bytes(left, R"({"selected_Halvora_model":"half)");
  // Near misses that must stay: an unrelated name, a suffix of three characters, one of seven, and
  // a name without the leading dot.
  const fs::path others[] = {tmp.path / "notes.json", tmp.path / ".secure_storage.json.old",
                             tmp.path / ".secure_storage.json.Ab12Cde", tmp.path / "secure_storage.json.Ab12Cd"};
  for (const auto& p : others) write_bytes(p, "x");
  // The suffix has six characters, as in the name that is swept, but this is a folder, so it has
  // to stay.
  fs::create_directory(tmp.path / ".secure_storage.json.dir123");

  // Another process in the middle of a write: it holds its temporary file locked.
  const fs::path busy = tmp.path / ".secure_storage.json.Busy00";
  // Lets the child report that it holds the lock; without this wait the sweep could run before the
  // file is locked and delete it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open(busy.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The byte is sent after the lock is taken. On failure _exit skips destructors, so the child
    // does not remove the temporary folder the parent still uses.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "y", 1) != 1) ::_exit(1);
    // Keeps the descriptor open, and the lock with it, until the process is killed; the loop is
    // there because pause returns after a handled signal.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char got = 0;
  // The parent has closed its own write end, so if the child exits early this read returns 0 and
  // the test fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::close(ready[0]);

  remove_left_temporary_files(tmp.path);
  EXPECT_FALSE(fs::exists(left));
  // Its name fits the pattern too; the lock is what spares it.
  EXPECT_TRUE(fs::exists(busy));
  for (const auto& p : others) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::is_directory(tmp.path / ".secure_storage.json.dir123"));
  EXPECT_EQ(read_bytes(tmp.path / "secure_storage.json"), stored("a"));

  // Killed before its rename: the next start takes its file away too.
  ASSERT_EQ(::kill(writer, SIGKILL), 0);
  int status = 0;
  // Waits until the child is really gone, since its lock ends with its last descriptor; a sweep
  // right after kill could still find the file locked.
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
  // The 450 saves carry distinct values, as i stays below 1000: writer 2 at i = 5 saves 2005.
  for (int w = 0; w < 3; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 150; ++i)
        if (!storage_save(tmp.path, {{std::string(kSelectedModelKey), std::to_string(w * 1000 + i)}})) ++failures;
    });
  // Sweeps without a pause, to meet saves at as many points between creating and renaming as it
  // can.
  std::thread sweeper([&] {
    while (!stop) remove_left_temporary_files(tmp.path);
  });
  // Writers are joined first and stop is set after them, so sweeping goes on until the last save
  // has finished.
  for (auto& t : threads) t.join();
  stop = true;
  sweeper.join();
  EXPECT_EQ(failures.load(), 0);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path)) ++entries;
  // Just the settings file: it survived the sweeps, and no temporary file remains.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace halvora::settings_store
