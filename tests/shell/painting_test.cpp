#include "shell/platform/x11/painting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace halvora::shell::x11 {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  std::vector<std::string> dri_entries;  // empty: no /dev/dri at all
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

TEST(Painting, TurnsTheDmabufRendererOffOnlyWithoutAGpuAndNeverOverAUsersChoice) {
  using Vars = std::vector<std::pair<std::string, std::string>>;
  struct EnvCase {
    const char* name;
    std::map<std::string, std::string> env;
    bool render_node;
    Vars expected;
  } cases[] = {
      {"no GPU", {}, false, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}},
      {"a GPU: WebKit's defaults", {}, true, {}},
      {"software GL forced over a GPU", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true,
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}},
      {"the user keeps the DMA-BUF renderer", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, false,
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}},
      {"the user chose GPU painting", {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, false,
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}},
  };
  for (const auto& c : cases) {
    const fs::path dri = fs::temp_directory_path() / ("halvora-painting-env-" + std::to_string(::getpid()));
    fs::remove_all(dri);
    fs::create_directories(dri);
    if (c.render_node) std::ofstream(dri / "renderD128").put('\0');
    const EnvLookup env = [&](const std::string& k) -> std::optional<std::string> {
      auto it = c.env.find(k);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(painting_environment(env, dri), c.expected) << c.name;
    fs::remove_all(dri);
  }
}

}  // namespace
}  // namespace halvora::shell::x11
