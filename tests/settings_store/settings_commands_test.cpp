/*
 * Drives the settings commands through a table of cases and compares both the answer and the bytes
 * left on disk. For each row a new SettingsApp builds an application on the fake platform with its
 * data under a temporary folder, the starting state is laid down there, and call runs the command
 * body directly. The checks then cover the answer value or the error text, the settings file and
 * the number of entries in the folder. The application has to exist before the starting state is
 * written, because the settings path comes from it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <variant>

#include "settings_store/settings_commands.hpp"
#include "settings_store/settings_file.hpp"
#include "settings_support.hpp"
#include "shell/app.hpp"
#include "shell/platform/fake/fake_platform.hpp"

namespace halvora::settings_store {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::stored;
using test::TempDir;
using test::write_bytes;

// An application whose data directory is a private folder; the settings command
// bodies run against it as the command table would run them.
struct SettingsApp {
  // Declared first so that it is destroyed last: the folder goes away after commands and app are
  // gone.
  TempDir home;
  shell::App app;
  shell::CommandSet commands;

  // XDG_DATA_HOME is set for the whole process before the application is built, so that its data
  // directory falls under home; the next SettingsApp overwrites the value.
  SettingsApp() {
    ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    shell::AppContext ctx;
    ctx.config.identifier = "com.corvane.Halvora";
    auto built = shell::Builder().build(std::move(ctx), std::make_unique<shell::fake::FakePlatform>());
    // A constructor has no result to return, so a failed build is thrown and GoogleTest reports it
    // as a failure of the test. By then home is complete and still removes its folder.
    if (!built) throw std::runtime_error(built.message());
    app = *built;
    register_settings_commands(commands);
  }
  // Shutdown runs in the destructor body, before the members are destroyed, so the runtime stops
  // while the data folder still exists.
  ~SettingsApp() { app.runtime().shutdown(); }
  fs::path dir() const { return app.paths().app_data; }
  fs::path file() const { return dir() / "secure_storage.json"; }

  // Runs the command body on the calling thread and returns what the responder stored in got. The
  // responder holds a reference to that local, so the command has to answer before its body
  // returns. The name must be one that register_settings_commands added, because the result of
  // find is dereferenced at once.
  shell::Answer call(const std::string& name, Json args) {
    // Starts as a rejection, so a command that gives no answer fails a row expecting success and
    // shows "no answer" in the message.
    shell::Answer got{false, nullptr, "no answer"};
    shell::Invoke inv;
    inv.name = name;
    inv.payload.body = std::move(args);
    inv.responder = shell::Responder([&](shell::Answer a) { got = std::move(a); });
    commands.find(name)->body(inv, app);
    return got;
  }
};

// The settings file is absent, though its folder exists.
struct Missing {};
// A folder stands at the path of the settings file, which makes reading it fail with os error 21.
struct Directory {};
using Before = std::variant<Missing, Directory, std::string>;

// The alternative held in before picks the starting state; a string literal in the table becomes
// the bytes of the file. The after field is read only when unchanged is false, so rows ending in
// {}, true do not claim that the file is absent.
struct Row {
  const char* what;
  Before before;
  std::string command;
  // Null, written {} in the table, is sent as an empty object.
  Json args;
  Json value;                        // expected answer when ok
  std::string error;                 // expected rejection; empty when ok
  std::optional<std::string> after;  // file bytes after; nullopt: no file
  bool unchanged = false;            // file after equals file before
};

// The bytes written when no model is selected: the member stays, with null, rather than being left
// out.
const std::string kNull = R"({"selected_Halvora_model":null})";
const std::string kKey = "selected_Halvora_model";
// The object form of an item; the array form, [key, value], is spelled out in its own row.
Json item(const std::string& k, const Json& v) { return Json{{"key", k}, {"value", v}}; }
Json items(std::initializer_list<Json> list) {
  // Starting from an array keeps an empty list as [], which the rows with items({}) need; a
  // default Json would stay null.
  Json a = Json::array();
  for (const auto& i : list) a.push_back(i);
  return Json{{"items", a}};
}
// Arguments for remove, whose elements are bare key strings instead of objects.
Json keys(std::initializer_list<std::string> list) {
  Json a = Json::array();
  for (const auto& k : list) a.push_back(k);
  return Json{{"keys", a}};
}
Json record(const Json& v) { return Json{{"selected_Halvora_model", v}}; }

TEST(SettingsCommands, AnswersAndFileBytes) {
  const std::string bom = "\xEF\xBB\xBF" + kNull;
  // The error for this text names column 54: the first name with its brace and colon takes 26
  // bytes, "a" and the comma bring it to 30, and the second name with its quotes ends 24 bytes
  // later.
  const std::string dup = R"({"selected_Halvora_model":"a","selected_Halvora_model":"b"})";
  // Get skips the unknown members; save and remove, even with an empty list, write the file anew
  // with the known member alone.
  const std::string extra = R"({"theme":[1,2],"selected_Halvora_model":"a","x":{"y":null}})";
  const std::string parse = "Failed to parse storage file: ";
  // The error columns follow from byte counts: kNull is 31 bytes long, so a NUL right after it is
  // at column 32, and an x after one space is at column 33. Save replaces a file that does not
  // parse but returns an error for one it cannot read, while remove rejects a file that does not
  // parse.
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
    SCOPED_TRACE(std::string(row.command) + ": " + row.what);
    // A new application and folder per row, so no row sees the file of another.
    SettingsApp t;
    // The folder has to exist first: write_bytes does not create it, and the count at the end
    // iterates over it.
    fs::create_directories(t.dir());
    std::optional<std::string> before;
    if (auto* bytes = std::get_if<std::string>(&row.before)) {
      write_bytes(t.file(), *bytes);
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
    // The byte and count checks below are for a regular file, so a Directory row ends here once
    // the folder is known to be still in place.
    if (std::holds_alternative<Directory>(row.before)) {
      EXPECT_TRUE(fs::is_directory(t.file()));
      continue;
    }
    // Without unchanged, an empty after means the file must not exist; a rejected save on a
    // missing file, for one, creates none.
    const std::optional<std::string> expected = row.unchanged ? before : row.after;
    if (!expected) {
      EXPECT_FALSE(fs::exists(t.file()));
    } else {
      // ASSERT leaves the whole test, not just this row, since the next line would have no file to
      // compare.
      ASSERT_TRUE(fs::exists(t.file()));
      // Compared as raw bytes, so spacing and escapes count too.
      EXPECT_EQ(read_bytes(t.file()), *expected);
    }
    // Nothing but the settings file is left behind (no temporary files).
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.dir())) ++entries;
    // The iterator lists dot files as well, so a leftover temporary file would raise the count.
    EXPECT_EQ(entries, expected ? 1u : 0u);
  }
}

}  // namespace
}  // namespace halvora::settings_store
