/*
 * Checks which paths the file commands may touch, on real folders and links inside a temporary
 * directory. The work is tested at three levels: fs_scope alone with hand-filled Paths, the fs and
 * path plugins called through a TestHost under a window label, and the fs_beneath calls on an open
 * folder descriptor. The plugin and descriptor cases compare the returned error and then look at
 * the disk, since a refusal that came after the damage would still carry the right message. The
 * fixtures get a new temporary folder for each test, so no case depends on files left by another.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include "shell/plugins/fs/beneath.hpp"
#include "shell/plugins/fs/fs_scope.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/test_host.hpp"

namespace halvora::shell {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;
std::string read_bytes(const fs::path& p) { return test_support::read_file(p); }

// Wider than what the plugins get: here the data folder itself passes, while Refusals expects
// mkdir on that same folder to be forbidden.
const Json kScope = Json::parse(R"({"allow":[{"path":"$APPDATA"},{"path":"$APPDATA/**"}],"deny":[]})");

// Fills Paths by hand and starts no host, so only the path logic is under test.
class Scope : public ::testing::Test {
 protected:
  // The folders come first because the links are created inside the data folder. Two links lead to
  // outside, one stays inside, and one points at a target that does not exist.
  void SetUp() override {
    paths.app_data = tmp.path / "data" / "com.corvane.Halvora";
    paths.app_config = paths.app_data;
    paths.home = tmp.path;
    fs::create_directories(paths.app_data / "documents");
    fs::create_directories(tmp.path / "outside");
    fs::create_symlink(tmp.path / "outside", paths.app_data / "link_out");
    fs::create_symlink(paths.app_data / "documents", paths.app_data / "link_in");
    // Nothing is ever created at the target. A check that took a failed lookup for a harmless new
    // name would accept this path, and a later write could then create the file outside.
    fs::create_symlink(tmp.path / "outside" / "not_yet", paths.app_data / "dangling_out");
    // Resolved from the folder that holds the link: up from com.corvane.Halvora to data, up again
    // to the temporary folder, then into outside.
    fs::create_symlink("../../outside", paths.app_data / "relative_out");
  }
  TempDir tmp;
  Paths paths;
};

TEST_F(Scope, ChecksTheResolvedPath) {
  const std::string d = paths.app_data.string();
  const std::string o = (tmp.path / "outside").string();
  struct Case {
    std::string path;
    std::string resolved;  // empty: refused
  };
  // Files that do not exist yet must still resolve, as new/deeper/file does. In
  // missing/../../escape.txt the first ".." cancels missing and the second leaves the data folder,
  // so it is refused although missing is not there. The -sibling case begins with the same
  // characters as the data folder without lying in it, which a plain string prefix test would let
  // through.
  const std::vector<Case> cases = {
      {d, d},
      {d + "/", d},
      {d + "/documents/a.txt", d + "/documents/a.txt"},
      {d + "/new/deeper/file", d + "/new/deeper/file"},
      {d + "/documents/../b.txt", d + "/b.txt"},
      {d + "/link_in/a.txt", d + "/documents/a.txt"},
      {d + "/./documents//a.txt", d + "/documents/a.txt"},
      {d + "/../escape.txt", ""},
      {d + "/documents/../../escape.txt", ""},
      {d + "/missing/../../escape.txt", ""},
      {d + "/link_out/x.txt", ""},
      {d + "/link_out", ""},
      {d + "/dangling_out", ""},
      {d + "/relative_out/x", ""},
      {d + "/link_out/../" + "com.corvane.Halvora/x", ""},  // ".." after a link leaves from its target
      {o + "/x.txt", ""},
      {"/etc/passwd", ""},
      {d + "-sibling/x", ""},
  };
  for (const auto& c : cases) {
    auto r = fs_scope::check(kScope, c.path, paths);
    if (c.resolved.empty()) {
      ASSERT_FALSE(r.has_value()) << c.path << " -> " << r->string();
      // The message repeats the path as it was asked for, not the place it resolved to.
      EXPECT_EQ(r.message(), "forbidden path: " + c.path);
    } else {
      ASSERT_TRUE(r.has_value()) << c.path << ": " << r.message();
      EXPECT_EQ(r->string(), c.resolved) << c.path;
    }
  }
  // A relative path has its own message, so it can be told apart from an absolute path outside the
  // scope.
  EXPECT_EQ(fs_scope::check(kScope, "documents/a.txt", paths).message(), "path must be absolute: documents/a.txt");
  EXPECT_FALSE(fs_scope::check(Json(), d + "/a", paths).has_value());  // no scope, nothing allowed
  // secret.json matches both lists, and the deny entry wins; public.json matches only the allow
  // entry.
  auto deny = Json::parse(R"({"allow":[{"path":"$APPDATA/**"}],"deny":[{"path":"$APPDATA/secret*"}]})");
  EXPECT_FALSE(fs_scope::check(deny, d + "/secret.json", paths).has_value());
  EXPECT_TRUE(fs_scope::check(deny, d + "/public.json", paths).has_value());
  EXPECT_TRUE(fs_scope::matches("$APPDATA/*.md", paths.app_data / "a.md", paths));
  // A single star stops at a slash, so x/a.md does not match. The double star below spans x/y, and
  // the question mark stands for the one letter m.
  EXPECT_FALSE(fs_scope::matches("$APPDATA/*.md", paths.app_data / "x" / "a.md", paths));
  EXPECT_TRUE(fs_scope::matches("$APPDATA/**/a.?d", paths.app_data / "x" / "y" / "a.md", paths));
}

// The plugins behind the real grants, from the pages' windows.
class FsPlugins : public ::testing::Test {
 protected:
  // The variable has to be set before the host is built, so that the app's data folder falls
  // inside tmp; dir is then read back from the app instead of being assembled here.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (tmp.path / "data").c_str(), 1);
    host = std::make_unique<test_support::TestHost>(test_support::plugin_options(
        test_support::plugin_list(plugins::make_fs_plugin(), plugins::make_path_plugin())));
    dir = host->app.paths().app_data;
  }
  // Ends the host while the temporary folder still exists, before the members are destroyed.
  void TearDown() override { host.reset(); }
  // The label decides which grants apply. Most cases act as dashboard; the others name a window to
  // show what it may or may not do.
  Answer call(const std::string& cmd, Json args, const std::string& label = "dashboard") {
    return host->call(label, cmd, std::move(args));
  }
  TempDir tmp;
  std::unique_ptr<test_support::TestHost> host;
  fs::path dir;
};

TEST_F(FsPlugins, DocumentStoreRoundTrip) {
  auto base = call("plugin:path|resolve_directory", {{"directory", "AppData"}});
  ASSERT_TRUE(base.ok) << base.error;
  EXPECT_EQ(base.value, dir.string());
  const std::string docs = base.value.get<std::string>() + "/documents";
  auto r = call("plugin:fs|mkdir", {{"path", docs}, {"options", {{"recursive", true}}}});
  ASSERT_TRUE(r.ok) << r.error;
  r = call("plugin:fs|mkdir", {{"path", docs}, {"options", {{"recursive", true}}}});
  EXPECT_TRUE(r.ok) << r.error;  // already there is fine when recursive
  // Without recursive an existing folder is an error, and the system's text and number reach the
  // page.
  r = call("plugin:fs|mkdir", {{"path", docs}, {"options", Json::object()}});
  EXPECT_EQ(r.error, "Failed to create directory " + docs + ": File exists (os error 17)");
  const std::string file = docs + "/rag_1_notes.md";
  r = call("plugin:fs|write_file", {{"path", file}, {"data", "IyBOb3RlcwrDqQ=="}, {"options", Json::object()}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(read_bytes(file), "# Notes\n\xC3\xA9");
  // Read from another window than the one that wrote it: both reach the same documents, and the
  // two-byte character C3 A9 comes back whole.
  r = call("plugin:fs|read_text_file", {{"path", file}}, "main");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, "# Notes\n\xC3\xA9");
  // Bytes that are not UTF-8 read as replacement characters, not as a failure.
  r = call("plugin:fs|write_file", {{"path", docs + "/b.pdf"}, {"data", "JVBERv8="}});
  ASSERT_TRUE(r.ok) << r.error;
  r = call("plugin:fs|read_text_file", {{"path", docs + "/b.pdf"}});
  EXPECT_EQ(r.value, "%PDF\xEF\xBF\xBD");
}

// The product documents: a private folder, private files, removed with their product.
TEST_F(FsPlugins, ModesAndRemoval) {
  // A known umask makes the default modes predictable: under 022, 0777 becomes 0755 and 0666
  // becomes 0644. It belongs to the whole process, so it is put back after the checks.
  const mode_t old_umask = ::umask(022);
  const std::string docs = (dir / "documents").string();
  auto r = call("plugin:fs|mkdir", {{"path", docs + "/a/b"}, {"options", {{"recursive", true}, {"mode", 0700}}}});
  ASSERT_TRUE(r.ok) << r.error;
  r = call("plugin:fs|mkdir", {{"path", docs + "/plain"}, {"options", Json::object()}});
  ASSERT_TRUE(r.ok) << r.error;
  const std::string file = docs + "/a/rag_1_x.txt";
  r = call("plugin:fs|write_file", {{"path", file}, {"data", "eA=="}, {"options", {{"mode", 0600}}}});
  ASSERT_TRUE(r.ok) << r.error;
  r = call("plugin:fs|write_file", {{"path", docs + "/plain.txt"}, {"data", "eA=="}});
  ASSERT_TRUE(r.ok) << r.error;
  // The mask covers 07777, so a stray setuid, setgid or sticky bit would fail the comparisons too.
  auto perms = [](const std::string& p) { return fs::status(p).permissions() & fs::perms::mask; };
  // Only a/b was named in the call, yet the parent must be private as well: a recursive mkdir
  // applies the mode to the folders it makes on the way.
  EXPECT_EQ(perms(docs), fs::perms::owner_all);
  EXPECT_EQ(perms(docs + "/a/b"), fs::perms::owner_all);
  EXPECT_EQ(perms(docs + "/plain"), static_cast<fs::perms>(0755));
  EXPECT_EQ(perms(file), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(perms(docs + "/plain.txt"), static_cast<fs::perms>(0644));
  ::umask(old_umask);

  // A string, a negative number, a fraction, a mode with the setuid bit, and 01000, the first
  // value above 0777.
  for (Json bad : {Json("0700"), Json(-1), Json(1.5), Json(04700), Json(01000)}) {
    r = call("plugin:fs|write_file", {{"path", docs + "/bad.txt"}, {"data", "eA=="}, {"options", {{"mode", bad}}}});
    // With position 0, rfind can match only at the start, so this compares the beginning of the
    // message and leaves its ending open.
    EXPECT_EQ(r.error.rfind("invalid args `options` for command `plugin:fs|write_file`: invalid ", 0), 0) << r.error;
  }
  // A bad mode has to be caught before the file is created.
  EXPECT_FALSE(fs::exists(docs + "/bad.txt"));

  r = call("plugin:fs|remove", {{"path", file}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(fs::exists(file));
  r = call("plugin:fs|remove", {{"path", file}});
  EXPECT_EQ(r.error, "Failed to remove " + file + ": No such file or directory (os error 2)");
  // The file is gone but b is still inside, so the folder is not empty: remove does not descend.
  // The empty b can be removed next.
  r = call("plugin:fs|remove", {{"path", docs + "/a"}});
  EXPECT_EQ(r.error, "Failed to remove " + docs + "/a: Directory not empty (os error 39)");
  r = call("plugin:fs|remove", {{"path", docs + "/a/b"}});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(fs::exists(docs + "/a/b"));
}

TEST_F(FsPlugins, Refusals) {
  fs::create_directories(dir / "documents");
  fs::create_directories(tmp.path / "outside");
  std::ofstream(tmp.path / "outside" / "secret.txt") << "secret";
  std::ofstream(dir / "secure_storage.json") << "{}";
  // The link sits inside the permitted folder, so its name alone looks acceptable and only
  // resolving it shows that it leaves.
  fs::create_symlink(tmp.path / "outside", dir / "documents" / "out");
  const std::string d = dir.string();
  const std::string docs = d + "/documents";
  struct Case {
    std::string label, cmd;
    Json args;
    std::string error;
  };
  // The wording tells which check answered. A window without the grant gets "not allowed for
  // window", a path outside the scope gets "forbidden path" with the path as sent, bad arguments
  // name the argument, and a permitted path that fails on disk carries the system error. In the
  // first case the three ".." climb from documents to the data folder, to its parent and to the
  // temporary folder, where outside really holds secret.txt, so the refusal is not just a missing
  // file.
  const std::vector<Case> cases = {
      {"dashboard",
       "plugin:fs|read_text_file",
       {{"path", docs + "/../../../outside/secret.txt"}},
       "forbidden path: " + docs + "/../../../outside/secret.txt"},
      {"dashboard",
       "plugin:fs|read_text_file",
       {{"path", docs + "/out/secret.txt"}},
       "forbidden path: " + docs + "/out/secret.txt"},
      {"dashboard",
       "plugin:fs|write_file",
       {{"path", docs + "/out/new.txt"}, {"data", "eA=="}},
       "forbidden path: " + docs + "/out/new.txt"},
      // The data folder's own files are out of the pages' reach.
      {"dashboard",
       "plugin:fs|write_file",
       {{"path", d + "/Halvora.db"}, {"data", "eA=="}},
       "forbidden path: " + d + "/Halvora.db"},
      {"dashboard",
       "plugin:fs|write_file",
       {{"path", d + "/secure_storage.json"}, {"data", "eA=="}},
       "forbidden path: " + d + "/secure_storage.json"},
      {"main",
       "plugin:fs|read_text_file",
       {{"path", d + "/secure_storage.json"}},
       "forbidden path: " + d + "/secure_storage.json"},
      {"dashboard",
       "plugin:fs|write_file",
       {{"path", docs + "/../Halvora.db"}, {"data", "eA=="}},
       "forbidden path: " + docs + "/../Halvora.db"},
      {"dashboard", "plugin:fs|mkdir", {{"path", d}}, "forbidden path: " + d},
      {"dashboard",
       "plugin:fs|remove",
       {{"path", d + "/secure_storage.json"}},
       "forbidden path: " + d + "/secure_storage.json"},
      {"dashboard",
       "plugin:fs|remove",
       {{"path", docs + "/../secure_storage.json"}},
       "forbidden path: " + docs + "/../secure_storage.json"},
      {"dashboard",
       "plugin:fs|remove",
       {{"path", docs + "/out/secret.txt"}},
       "forbidden path: " + docs + "/out/secret.txt"},
      {"capture-overlay-0",
       "plugin:fs|remove",
       {{"path", docs + "/a.txt"}},
       "Command plugin:fs|remove not allowed for window capture-overlay-0"},
      {"dashboard",
       "plugin:fs|mkdir",
       {{"path", "/tmp/halvora-should-not-exist"}},
       "forbidden path: /tmp/halvora-should-not-exist"},
      {"dashboard", "plugin:fs|read_text_file", {{"path", "/etc/hostname"}}, "forbidden path: /etc/hostname"},
      {"dashboard",
       "plugin:fs|read_text_file",
       {{"path", docs + "/missing.txt"}},
       "Failed to read file " + docs + "/missing.txt: No such file or directory (os error 2)"},
      {"dashboard",
       "plugin:fs|write_file",
       {{"path", docs + "/a.txt"}, {"data", "not base64"}},
       "invalid args `data` for command `plugin:fs|write_file`: invalid base64 data"},
      {"dashboard",
       "plugin:fs|write_file",
       {{"path", docs + "/nofolder/a.txt"}, {"data", "eA=="}},
       "Failed to write file " + docs + "/nofolder/a.txt: No such file or directory (os error 2)"},
      {"capture-overlay-0",
       "plugin:fs|read_text_file",
       {{"path", docs + "/a.txt"}},
       "Command plugin:fs|read_text_file not allowed for window capture-overlay-0"},
      {"capture-overlay-0",
       "plugin:path|resolve_directory",
       {{"directory", "AppData"}},
       "Command plugin:path|resolve_directory not allowed for window capture-overlay-0"},
      {"dashboard",
       "plugin:path|resolve_directory",
       {{"directory", "Desktop"}},
       "invalid args `directory` for command `plugin:path|resolve_directory`: unknown variant `Desktop`, expected one "
       "of `AppData`, `AppConfig`, `AppLocalData`, `Home`, `Document`, `Download`, `Temp`"},
  };
  for (const auto& c : cases) {
    auto r = call(c.cmd, c.args, c.label);
    EXPECT_FALSE(r.ok) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(r.error, c.error);
  }
  // The messages alone do not prove that nothing happened, so the targets of the refused writes
  // and removals are checked here.
  EXPECT_EQ(read_bytes(tmp.path / "outside" / "secret.txt"), "secret");
  EXPECT_EQ(read_bytes(dir / "secure_storage.json"), "{}");
  EXPECT_FALSE(fs::exists(dir / "Halvora.db"));
  EXPECT_FALSE(fs::exists(tmp.path / "outside" / "new.txt"));
  EXPECT_FALSE(fs::exists("/tmp/halvora-should-not-exist"));
}

// A NUL byte cuts a name short at the system call: the call would reach the file
// named by the part before it instead of the one the page asked for.
TEST_F(FsPlugins, ANulByteInAPathIsRefusedAndTouchesNothing) {
  const fs::path docs = dir / "documents";
  fs::create_directories(docs / "sub");
  std::ofstream(docs / "kept.txt") << "kept";
  std::ofstream(docs / "sub" / "x") << "x";
  const std::string d = docs.string();
  // Built by count, because a "\0" literal converted to a string would end at its first byte and
  // add nothing.
  const std::string nul(1, '\0');
  struct Case {
    std::string cmd;
    Json args;
  };
  // Cut at the NUL, the first path would be kept.txt, an existing file that the write would
  // replace, and the second would create new.txt. mkdir is tried with and without recursive so
  // that both forms are covered.
  const std::vector<Case> cases = {
      {"plugin:fs|write_file", {{"path", d + "/kept.txt" + nul + ".pdf"}, {"data", "eA=="}}},
      {"plugin:fs|write_file", {{"path", d + "/new.txt" + nul + ".pdf"}, {"data", "eA=="}}},
      {"plugin:fs|read_text_file", {{"path", d + "/kept.txt" + nul + ".pdf"}}},
      {"plugin:fs|mkdir", {{"path", d + "/made" + nul + "x"}, {"options", {{"recursive", true}}}}},
      {"plugin:fs|mkdir", {{"path", d + "/made" + nul + "x"}, {"options", Json::object()}}},
      {"plugin:fs|remove", {{"path", d + "/kept.txt" + nul + ".bak"}}},
      {"plugin:fs|remove", {{"path", d + "/sub" + nul + "/x"}}},
  };
  for (const auto& c : cases) {
    auto r = call(c.cmd, c.args);
    EXPECT_FALSE(r.ok) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(r.error, "file name contained an unexpected NUL byte") << c.cmd << " " << c.args.dump();
  }
  // These are the names left after the cut: the existing ones must be unchanged and the new ones
  // absent.
  EXPECT_EQ(read_bytes(docs / "kept.txt"), "kept");
  EXPECT_FALSE(fs::exists(docs / "new.txt"));
  EXPECT_FALSE(fs::exists(docs / "made"));
  EXPECT_TRUE(fs::exists(docs / "sub" / "x"));
}

// A local process swaps a folder for a link to outside while a page writes into it.
TEST_F(FsPlugins, AFolderSwappedForALinkMidWriteLeadsNowhere) {
  const fs::path docs = dir / "documents";
  const fs::path outside = tmp.path / "outside";
  fs::create_directories(docs / "sub");
  fs::create_directories(outside);
  std::atomic<bool> stop{false};
  // Uses the error_code overloads because the page writes into the folder at the same time and
  // steps may fail; an exception leaving the thread would end the whole test program.
  std::thread swapper([&] {
    std::error_code ec;
    for (int i = 0; !stop; ++i) {
      fs::remove(docs / "sub", ec);  // the link, or the folder when empty
      // Takes a real folder together with the files the page put in it. Neither removal follows a
      // link, so the swapper cannot empty outside and thereby hide a write that got through.
      fs::remove_all(docs / "sub", ec);
      // Odd rounds put a link in place and even rounds a real folder, starting with the folder.
      if (i % 2)
        fs::create_symlink(outside, docs / "sub", ec);
      else
        fs::create_directory(docs / "sub", ec);
    }
  });
  int written = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string file = (docs / "sub" / ("f" + std::to_string(i) + ".txt")).string();
    auto r = call("plugin:fs|write_file", {{"path", file}, {"data", "eA=="}});
    // A write may fail or succeed depending on the moment, so neither is asserted; the count only
    // helps to read a failure.
    if (r.ok) ++written;
    (void)call("plugin:fs|mkdir",
               {{"path", (docs / "sub" / ("d" + std::to_string(i))).string()}, {"options", {{"recursive", true}}}});
  }
  stop = true;
  // The thread uses this function's locals and must end before they do. After the join nothing
  // changes the folders while outside is inspected.
  swapper.join();
  EXPECT_TRUE(fs::is_empty(outside)) << "written " << written;
}

TEST(Beneath, NeverFollowsALinkOrLeavesTheFolder) {
  TempDir tmp;
  fs::create_directories(tmp.path / "root" / "a");
  fs::create_directories(tmp.path / "outside");
  std::ofstream(tmp.path / "root" / "a" / "f.txt") << "in";
  std::ofstream(tmp.path / "outside" / "f.txt") << "out";
  fs::create_symlink(tmp.path / "outside", tmp.path / "root" / "link");
  fs::create_symlink(tmp.path / "root" / "a" / "f.txt", tmp.path / "root" / "a" / "inner_link.txt");
  // O_PATH gives a descriptor that only marks the place, which is enough as the starting point for
  // lookups relative to it.
  const int root = ::open((tmp.path / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  // Both methods must give the same results on the same tree, so each pass removes the a/b/c it
  // creates; otherwise the second pass would begin with those folders in place.
  for (auto method : {fs_beneath::Method::best, fs_beneath::Method::components}) {
    SCOPED_TRACE(method == fs_beneath::Method::best ? "best" : "components");
    int fd = fs_beneath::open(root, "a/f.txt", O_RDONLY, 0, method);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    EXPECT_LT(fs_beneath::open(root, "link/f.txt", O_RDONLY, 0, method), 0);
    EXPECT_LT(fs_beneath::open(root, "link/new.txt", O_WRONLY | O_CREAT, 0600, method), 0);
    // This link points to a file inside the root and is still refused: the rule is to follow no
    // link, not merely none that leads out.
    EXPECT_LT(fs_beneath::open(root, "a/inner_link.txt", O_RDONLY, 0, method), 0);
    // The file exists, so -EXDEV reports the attempt to leave the root and not a failed lookup.
    EXPECT_EQ(fs_beneath::open(root, "../outside/f.txt", O_RDONLY, 0, method), -EXDEV);
    EXPECT_LT(fs_beneath::make_directory(root, "link/d", true, 0777, method), 0);
    EXPECT_LT(fs_beneath::make_directory(root, "link/d", false, 0777, method), 0);
    EXPECT_EQ(fs_beneath::make_directory(root, "a/b/c", true, 0777, method), 0);
    // Repeating the recursive call succeeds on the existing folder, while the plain call after it
    // reports -EEXIST.
    EXPECT_EQ(fs_beneath::make_directory(root, "a/b/c", true, 0777, method), 0);
    EXPECT_EQ(fs_beneath::make_directory(root, "a/b/c", false, 0777, method), -EEXIST);
    // The child goes before its parent, since a folder that still has entries cannot be removed.
    EXPECT_EQ(fs_beneath::remove(root, "a/b/c", method), 0);
    EXPECT_EQ(fs_beneath::remove(root, "a/b", method), 0);
    EXPECT_FALSE(fs::exists(tmp.path / "root" / "a" / "b"));
    EXPECT_EQ(fs_beneath::remove(root, "../outside/f.txt", method), -EXDEV);
    EXPECT_LT(fs_beneath::remove(root, "link/f.txt", method), 0);
    EXPECT_EQ(fs_beneath::remove(root, "", method), -EBUSY);
  }
  // Removing a link takes the link, never what it points at.
  EXPECT_EQ(fs_beneath::remove(root, "a/inner_link.txt"), 0);
  EXPECT_TRUE(fs::exists(tmp.path / "root" / "a" / "f.txt"));
  EXPECT_EQ(fs_beneath::remove(root, "link"), 0);
  ::close(root);
  // One entry, the original f.txt, shows that neither new.txt nor the folder d was created through
  // the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path / "outside"), fs::directory_iterator{}), 1);
  EXPECT_TRUE(fs::exists(tmp.path / "outside" / "f.txt"));
}

TEST_F(FsPlugins, PathCommands) {
  // The parts are joined and then normalized: /a/b/../c becomes /a/c.
  EXPECT_EQ(call("plugin:path|join", {{"paths", {"/a", "b", "../c"}}}).value, "/a/c");
  EXPECT_EQ(call("plugin:path|normalize", {{"path", "/a/./b/../c"}}).value, "/a/c");
  EXPECT_EQ(call("plugin:path|dirname", {{"path", "/a/b/c.md"}}).value, "/a/b");
  EXPECT_EQ(call("plugin:path|extname", {{"path", "/a/b/c.md"}}).value, ".md");
  // The suffix is dropped only because ext is passed; extname above returns it with its dot.
  EXPECT_EQ(call("plugin:path|basename", {{"path", "/a/b/c.md"}, {"ext", ".md"}}).value, "c");
  EXPECT_EQ(call("plugin:path|is_absolute", {{"path", "a"}}).value, false);
  EXPECT_EQ(call("plugin:path|resolve", {{"paths", {"/x", "y"}}}).value, "/x/y");
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "AppData"}, {"path", "documents"}}).value,
            (dir / "documents").string());
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "Home"}}).value, host->app.paths().home.string());
  // A string is not taken as a list of one; the error names the argument, the command and the type
  // that was expected.
  EXPECT_EQ(call("plugin:path|join", {{"paths", "x"}}).error,
            "invalid args `paths` for command `plugin:path|join`: invalid type: string \"x\", expected a sequence");
}

}  // namespace
}  // namespace halvora::shell
