/*
 * Pins path functions that work on plain text, and the choice of an application's folders from
 * candidate base paths. The first test runs one table through four functions, then checks joining
 * and resolving separately. The second swaps the candidates given to paths_from and reads the
 * folders it returns.
 */
#include <gtest/gtest.h>

#include "shell/plugins/path/path_ops.hpp"
#include "shell/paths.hpp"

namespace halvora::shell::path_ops {
namespace {

TEST(PathOps, TextOperations) {
  struct Case {
    std::string in, normalized, dir, base, ext;
  };
  // Only normalize folds segments: "a//b/../c/" becomes "a/c/", its end slash kept, while dirname
  // cuts the raw text to "a//b/..".
  const std::vector<Case> cases = {
      {"/a/b/c.txt", "/a/b/c.txt", "/a/b", "c.txt", ".txt"},
      {"a//b/../c/", "a/c/", "a//b/..", "c", ""},
      {"/../x", "/x", "/..", "x", ""},
      {"../../x", "../../x", "../..", "x", ""},
      {"", ".", ".", "", ""},
      {"/", "/", "/", "", ""},
      {"./", "./", ".", ".", ""},
      {"a/..", ".", "a", "..", ""},
      {".bashrc", ".bashrc", ".", ".bashrc", ""},
      {"archive.tar.gz", "archive.tar.gz", ".", "archive.tar.gz", ".gz"},
      {"file.", "file.", ".", "file.", "."},
      {"/docs/rag_1_a.md/", "/docs/rag_1_a.md/", "/docs", "rag_1_a.md", ".md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize(c.in), c.normalized) << c.in;
    EXPECT_EQ(dirname(c.in), c.dir) << c.in;
    EXPECT_EQ(basename(c.in), c.base) << c.in;
    EXPECT_EQ(extname(c.in), c.ext) << c.in;
  }
  EXPECT_EQ(basename("/x/notes.md", ".md"), "notes");
  EXPECT_EQ(basename("/x/.md", ".md"), ".md");  // the whole name is not an extension
  EXPECT_EQ(basename("/x/md", ".md"), "md");
  EXPECT_EQ(join({"/home/u", "data", "../documents", "f.txt"}), "/home/u/documents/f.txt");
  EXPECT_EQ(join({}), ".");
  EXPECT_EQ(join({"", ""}), ".");
  // A later piece's leading slash does not restart a join, unlike in resolve.
  EXPECT_EQ(join({"a", "/b"}), "a/b");
  EXPECT_EQ(resolve({"a", "b/../c"}, "/cwd"), "/cwd/a/c");
  // The last absolute piece wins: "/z/" discards "/x" and "y", then "w" is added, and "/cwd" goes
  // unused.
  EXPECT_EQ(resolve({"/x", "y", "/z/", "w"}, "/cwd"), "/z/w");
  EXPECT_EQ(resolve({}, "/cwd"), "/cwd");
  EXPECT_TRUE(is_absolute("/a"));
  EXPECT_FALSE(is_absolute("a/b"));
  EXPECT_FALSE(is_absolute(""));
}

}  // namespace
}  // namespace halvora::shell::path_ops

namespace halvora::shell {
namespace {

TEST(Paths, NoHomeMeansUnknownPathNotATemporaryFolder) {
  const std::string id = "com.corvane.Halvora";
  auto p = paths_from(id, {"/home/u", "/home/pw", nullptr, nullptr});
  EXPECT_EQ(p.app_data, "/home/u/.local/share/" + id);
  EXPECT_EQ(p.app_cache, "/home/u/.cache/" + id);
  // A relative first candidate is passed over for the second.
  p = paths_from(id, {"relative", "/home/pw", nullptr, nullptr});
  EXPECT_EQ(p.app_data, "/home/pw/.local/share/" + id);
  // The third candidate replaces the data base alone, so with no home the cache folder stays
  // empty.
  p = paths_from(id, {nullptr, nullptr, "/data", nullptr});
  EXPECT_EQ(p.app_data, "/data/" + id);
  EXPECT_TRUE(p.home.empty());
  EXPECT_TRUE(p.app_cache.empty());

  p = paths_from(id, {nullptr, nullptr, nullptr, nullptr});
  EXPECT_TRUE(p.app_data.empty());
  EXPECT_TRUE(p.app_config.empty());
  EXPECT_TRUE(p.home.empty());
  // An empty path must come back as an error.
  EXPECT_EQ(ensure_dir(p.app_data).message(), "unknown path");
}

}  // namespace
}  // namespace halvora::shell
