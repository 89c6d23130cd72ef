/*
 * Checks how a suggested file name becomes a path to save to: safe_download_name reduces it to one
 * plain name, and unique_download_path finds a free path for a name in a directory.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/download_name.hpp"

namespace {
using halvora::shell::safe_download_name;
using halvora::shell::unique_download_path;

TEST(DownloadName, KeepsOnePlainFileName) {
  const struct {
    const char* suggested;
    const char* expected;
  } rows[] = {
      {"Call transcript.md", "Call transcript.md"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.txt", "c.txt"},
      {"..", "download"},
      {"", "download"},
      {"   ", "download"},
      {"line\nbreak\t.md", "linebreak.md"},
      {".hidden", "hidden"},
  };
  for (const auto& row : rows) EXPECT_EQ(safe_download_name(row.suggested), row.expected) << row.suggested;
  EXPECT_EQ(safe_download_name(std::string(300, 'x')).size(), 200u);
}

TEST(DownloadName, NeverReusesATakenName) {
  std::set<std::string> taken{"/d/t.md", "/d/t (1).md", "/d/notes"};
  auto exists = [&](const std::filesystem::path& p) { return taken.count(p.string()) > 0; };
  EXPECT_EQ(unique_download_path("/d", "free.md", exists)->string(), "/d/free.md");
  // "t.md" and "t (1).md" are both taken, so the number goes up to 2, placed before the extension.
  EXPECT_EQ(unique_download_path("/d", "t.md", exists)->string(), "/d/t (2).md");
  EXPECT_EQ(unique_download_path("/d", "notes", exists)->string(), "/d/notes (1)");
  // With every candidate taken the search gives up and returns empty, so callers must check before
  // dereferencing.
  EXPECT_FALSE(unique_download_path("/d", "x", [](const auto&) { return true; }).has_value());
}
}  // namespace
