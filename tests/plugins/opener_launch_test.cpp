// open_url and shell open hand allowed addresses to the desktop's default handler:
// here a recording handler registered in private XDG folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/plugins/plugins.hpp"
#include "support/test_host.hpp"

namespace halvora::plugin_tests {
namespace {

using test_support::plugin_list;
using test_support::plugin_options;
using test_support::read_file;
using test_support::TempDir;
using test_support::TestHost;

namespace fs = std::filesystem;

// Runs the opener and shell plugins in a TestHost and checks what leaves them. The first test
// writes a desktop entry and a default-applications list, points the environment at them and only
// then starts the host. Three accepted addresses must come back as lines of the record file, and
// two refused ones must add none. The second test starts no handler and compares only the error
// texts for two paths that cannot be revealed.
TEST(OpenerLaunch, AllowedAddressesReachTheirDefaultHandler) {
  TempDir xdg;
  const std::string record = xdg / "opened.txt";
  fs::create_directories(xdg / "data/applications");
  fs::create_directories(xdg / "config");
  {
    // The inner block closes both streams, so the two files are complete on disk before the host
    // is started.
    std::ofstream desktop(xdg / "data/applications/halvora-test-handler.desktop");
    // The %u in Exec stands for a single address, so the script is started once for each address
    // opened.
    desktop << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" HALVORA_SOURCE_DIR
               "/tests/fixtures/opener_record_url.sh %u\n"
               "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n";
    std::ofstream mime(xdg / "config/mimeapps.list");
    mime << "[Default Applications]\nx-scheme-handler/http=halvora-test-handler.desktop\n"
            "x-scheme-handler/https=halvora-test-handler.desktop\nx-scheme-handler/"
            "mailto=halvora-test-handler.desktop\n";
  }
  // Before GIO reads them for the first time in this process.
  ::setenv("XDG_DATA_HOME", (xdg / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (xdg / "none").c_str(), 1);
  ::setenv("HALVORA_OPENER_RECORD", record.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);

  TestHost app(plugin_options(plugin_list(shell::plugins::make_opener_plugin(), shell::plugins::make_shell_plugin())));
  auto web = app.call("dashboard", "plugin:opener|open_url", Json{{"url", "https://example.com/docs?a=1&b=2"}});
  ASSERT_TRUE(web.ok) << web.error;
  auto mail = app.call("plugin:shell|open", Json{{"path", "mailto:team@example.com"}});
  ASSERT_TRUE(mail.ok) << mail.error;
  // The attach field must be dropped and the rest of the query kept:
  // "?attach=/etc/passwd&subject=Hi" has to arrive as "?subject=Hi".
  auto attach = app.call("dashboard", "plugin:opener|open_url",
                         Json{{"url", "mailto:ops@example.com?attach=/etc/passwd&subject=Hi"}});
  ASSERT_TRUE(attach.ok) << attach.error;
  // A file address and a plain path are refused, one by each plugin.
  EXPECT_FALSE(app.call("plugin:opener|open_url", Json{{"url", "file://" + record}}).ok);
  EXPECT_FALSE(
      app.call("plugin:shell|open", Json{{"path", xdg / "data/applications/halvora-test-handler.desktop"}}).ok);

  // The handler runs on its own; wait for every line.
  std::string opened;
  // At 10 ms a round this waits about ten seconds. Running out is no failure here; the checks
  // below then fail and print what was recorded.
  for (int i = 0; i < 1000; ++i) {
    opened = read_file(record);
    if (std::count(opened.begin(), opened.end(), '\n') >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(opened.find("https://example.com/docs?a=1&b=2\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("mailto:team@example.com\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("mailto:ops@example.com?subject=Hi\n"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("passwd"), std::string::npos) << opened;
  // Exactly three lines: one for each accepted call and none for the refused ones.
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 3);
}

TEST(OpenerLaunch, RevealNeedsAnExistingAbsolutePath) {
  TestHost app(plugin_options(plugin_list(shell::plugins::make_opener_plugin())));
  // The two refusals have texts of their own: this path fails for its form, the next one is
  // absolute but absent.
  EXPECT_EQ(app.call("plugin:opener|reveal_item_in_dir", Json{{"path", "relative/file"}}).error,
            "Failed to reveal item: the path is not absolute");
  EXPECT_EQ(app.call("plugin:opener|reveal_item_in_dir", Json{{"path", "/no/such/file"}}).error,
            "Failed to reveal item: the path does not exist");
}

}  // namespace
}  // namespace halvora::plugin_tests
