// Each test case runs with a HOME and XDG folders of its own, never the account's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include "shell/paths.hpp"

namespace {

// An unset variable reads as an empty string, since a std::string must not be built from null.
// inside() then rejects it, because an empty path has no relative form under an absolute folder.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Compares the paths as text, without touching the disk or following symlinks. Against /tmp/h,
// /tmp/h/data gives "data" and passes, while /tmp/x gives "../x" and fails; the folder itself
// gives "." and counts as inside.
bool inside(const std::filesystem::path& path, const std::filesystem::path& dir) {
  auto rel = path.lexically_normal().lexically_relative(dir.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

TEST(TestHome, IsATemporaryFolderOfItsOwn) {
  // The account database gives the real home whatever HOME says, so the two can be compared.
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::filesystem::path home = env("HOME");
  EXPECT_NE(home, std::filesystem::path(pw->pw_dir));
  // rfind with position 0 tries only the start of the name, so this is a prefix check.
  EXPECT_EQ(home.filename().string().rfind("halvora-home.", 0), 0u) << home;
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    EXPECT_TRUE(inside(env(name), home)) << name << "=" << env(name);
    EXPECT_TRUE(std::filesystem::is_directory(env(name))) << name;
  }
}

TEST(TestHome, TheProgramsDataFolderIsInsideIt) {
  const std::filesystem::path home = env("HOME");
  auto paths = halvora::shell::resolve_paths("com.corvane.Halvora");
  EXPECT_TRUE(inside(paths.app_data, home)) << paths.app_data;
  EXPECT_TRUE(inside(paths.app_cache, home)) << paths.app_cache;
  // A start without HOME still keeps to the test's folders.
  const std::string saved = home.string();
  ::unsetenv("HOME");
  auto without_home = halvora::shell::resolve_paths("com.corvane.Halvora");
  ::setenv("HOME", saved.c_str(), 1);
  EXPECT_TRUE(inside(without_home.app_data, home)) << without_home.app_data;
}

}  // namespace
