/*
 * Runs prefer_cpu_painting over a table of machines, each made of a map in place of the
 * environment and a scratch directory in place of /dev/dri. Both are passed in, so the host's own
 * GPU and variables do not decide the result.
 */
#include "shell/platform/x11/painting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace halvora::shell::x11 {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  std::vector<std::string> dri_entries;  // empty: no /dev/dri at all
  // The expected answer. It is false when WEBKIT_SKIA_ENABLE_CPU_RENDERING is already set, to 0 or
  // to 1, even without a GPU.
  bool cpu;
};

TEST(Painting, PaintsOnTheCpuOnlyWithoutAGpuAndKeepsAnExplicitChoice) {
  const Case cases[] = {
      {"no dri directory", {}, {}, true},
      {"only a card node, no render node", {}, {"card0"}, true},
      {"a render node", {}, {"card0", "renderD128"}, false},
      {"software GL forced over a render node", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, {"renderD128"}, true},
      {"software GL not forced", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, {"renderD128"}, false},
      {"GPU painting chosen explicitly", {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, {}, false},
      {"CPU painting already chosen", {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}, {}, false},
  };
  for (const auto& c : cases) {
    const fs::path root = fs::temp_directory_path() / ("halvora-painting-" + std::to_string(::getpid()));
    // The process id keeps parallel runs apart; this clears what an earlier process with the same
    // id may have left.
    fs::remove_all(root);
    const fs::path dri = root / "dri";
    if (!c.dri_entries.empty()) {
      fs::create_directories(dri);
      for (const auto& e : c.dri_entries) std::ofstream(dri / e).put('\0');
    }
    const EnvLookup env = [&](const std::string& k) -> std::optional<std::string> {
      auto it = c.env.find(k);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(prefer_cpu_painting(env, dri), c.cpu) << c.name;
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace halvora::shell::x11
