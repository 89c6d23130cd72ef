/*
 * Opens the sound settings with PATH pointing only at a new temporary directory, so the search
 * finds just what a test installs there. An installed program is a small shell script that records
 * its arguments in a marker file. The tests wait for that file before they compare it.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "speaker/commands/sound_settings.hpp"

namespace halvora::speaker {
namespace {

namespace fs = std::filesystem;

class SoundSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/halvora-settings.XXXXXX";
    dir = mkdtemp(tmpl);
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "";
    setenv("PATH", dir.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    fs::remove_all(dir);
  }
  // A stand-in settings program that writes its arguments, one a line, to a marker.
  void install(const std::string& name) {
    const auto script = dir / name;
    // The script writes ran.tmp and then renames it, so wait_marker cannot read a half-written
    // marker. /bin/mv has its full path because PATH holds only the test directory.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                          << (dir / "ran.tmp").string() << "\"\n/bin/mv \"" << (dir / "ran.tmp").string() << "\" \""
                          << (dir / "ran").string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string wait_marker() {
    // Waits at most about 10 s (1000 times 10 ms); a marker that never came reads as an empty
    // string.
    for (int i = 0; i < 1000 && !fs::exists(dir / "ran"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir / "ran");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
  std::string saved_path;
};

TEST_F(SoundSettings, StartsTheFirstAvailableProgramWithoutAShell) {
  // pavucontrol comes earlier in the list but is not installed, so the search has to pass over it.
  install("gnome-control-center");
  ASSERT_TRUE(open_sound_settings(sound_settings_programs()));
  EXPECT_EQ(wait_marker(), "sound\n");
}

TEST_F(SoundSettings, ArgumentsReachTheProgramVerbatim) {
  install("settings-tool");
  ASSERT_TRUE(open_sound_settings({{"settings-tool", "a b;$(touch x)", "*"}}));
  EXPECT_EQ(wait_marker(), "a b;$(touch x)\n*\n");
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(SoundSettings, NoProgramIsAnError) {
  auto r = open_sound_settings(sound_settings_programs());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(),
            "no sound settings program found (tried pavucontrol, gnome-control-center, systemsettings, "
            "mate-volume-control, pavucontrol-qt)");
}

}  // namespace
}  // namespace halvora::speaker
