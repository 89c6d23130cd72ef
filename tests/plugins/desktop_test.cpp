// Opener and shell scope, autostart entries, analytics, app and window queries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shell/plugins/plugins.hpp"
#include "support/test_host.hpp"
#include "shell/plugins/analytics/distinct_id.hpp"
#include "shell/plugins/autostart/autostart_entry.hpp"
#include "shell/plugins/machine_uid/machine_uid.hpp"
#include "shell/plugins/opener/mailto.hpp"
#include "shell/plugins/opener/url_scope.hpp"

namespace halvora::plugin_tests {
namespace {

using test_support::plugin_list;
using test_support::plugin_options;
using test_support::read_file;
using test_support::TempDir;
using test_support::TestHost;

namespace fs = std::filesystem;
using shell::plugins::scope::url_allowed;

// Checks the desktop plugins at two levels: helpers that turn text into text or a verdict are
// called directly with tables of input and expected result, and commands go through a TestHost
// built with just the plugins a test needs. A call that names no window is made as main; naming
// one first puts that window's grants to the test. The window tests set state on the fake
// platform's windows, make the call, then count what the fake recorded. The opener's scope is read
// from the first entry of the source tree's capabilities file, so an edit there can change these
// results.
Json opener_scope() {
  auto caps = Json::parse(read_file(HALVORA_SOURCE_DIR "/config/capabilities.json"));
  return caps["capabilities"][0]["plugins"]["opener"]["scope"];
}

// Some mail clients attach the file an attach header names.
TEST(OpenerMailto, AttachmentHeadersNeverReachTheMailClient) {
  // The left address goes in and the right one must come out. Header names are compared whole,
  // without regard to case and after percent decoding: %61ttach reads as attach and attach%6dent
  // as attachment, while attachments and x-attach are other names and stay. What remains keeps its
  // order and spelling, and when no header remains the question mark goes too.
  const std::pair<const char*, const char*> rows[] = {
      {"mailto:a@b.c?attach=/etc/passwd", "mailto:a@b.c"},
      {"mailto:a@b.c?attachment=/etc/passwd", "mailto:a@b.c"},
      {"mailto:a@b.c?ATTACH=/etc/passwd", "mailto:a@b.c"},
      {"MAILTO:a@b.c?Attachment=~/.ssh/id_rsa", "MAILTO:a@b.c"},
      {"mailto:a@b.c?%61ttach=/etc/passwd", "mailto:a@b.c"},
      {"mailto:a@b.c?attach%6dent=/etc/passwd", "mailto:a@b.c"},
      {"mailto:a@b.c?%20attach=/etc/passwd", "mailto:a@b.c"},
      {"mailto:a@b.c?attach", "mailto:a@b.c"},
      {"mailto:a@b.c?subject=Hi&attach=/etc/passwd&body=See%20you", "mailto:a@b.c?subject=Hi&body=See%20you"},
      {"mailto:a@b.c?attach=/x&attachment=/y&cc=d@e.f", "mailto:a@b.c?cc=d@e.f"},
      {"mailto:?to=a@b.c&attach=/etc/passwd", "mailto:?to=a@b.c"},
      // What is not an attachment header stays as written.
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"mailto:a@b.c?subject=attach=/etc/passwd", "mailto:a@b.c?subject=attach=/etc/passwd"},
      {"mailto:a@b.c?attachments=1&x-attach=2", "mailto:a@b.c?attachments=1&x-attach=2"},
      {"mailto:a@b.c?subject=a&&body=b", "mailto:a@b.c?subject=a&&body=b"},
      {"https://example.com/?attach=/etc/passwd", "https://example.com/?attach=/etc/passwd"},
      {"tel:+1555?attach=x", "tel:+1555?attach=x"},
  };
  for (const auto& [url, sent] : rows) EXPECT_EQ(shell::plugins::opener::without_mail_attachments(url), sent) << url;
}

TEST(OpenerScope, OnlyMailTelephoneAndWebAddressesPass) {
  const Json scope = opener_scope();
  // A scheme needs its colon, so the bare word mailto fails just as a plain path does, and upper
  // case HTTPS counts as https. The last row begins like a good web address but carries a second
  // one after a line break; the pattern has to cover the whole text, so it fails.
  struct Row {
    const char* url;
    bool allowed;
  } rows[] = {
      {"mailto:someone@example.com", true},
      {"tel:+15551234", true},
      {"http://example.com", true},
      {"https://example.com/path?q=1#frag", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"/usr/share/applications/xterm.desktop", false},
      {"xterm.desktop", false},
      {"ftp://example.com/file", false},
      {"javascript:alert(1)", false},
      {"smb://host/share", false},
      {"vscode://open", false},
      {"mailto", false},
      {"", false},
      {"https://example.com/\nfile:///etc/passwd", false},
  };
  for (const auto& row : rows) EXPECT_EQ(url_allowed(scope, row.url), row.allowed) << row.url;
  EXPECT_FALSE(url_allowed(Json(), "https://example.com"));  // no scope: nothing
  // The address matches both the allow pattern and the deny pattern, and deny wins.
  EXPECT_FALSE(url_allowed(Json{{"allow", Json::array({Json{{"url", "https://**"}}})},
                                {"deny", Json::array({Json{{"url", "https://bad.example/*"}}})}},
                           "https://bad.example/x"));
}

TEST(OpenerScope, PluginsRefuseOutOfScopeAddressesBeforeLaunchingAnything) {
  TestHost app(plugin_options(plugin_list(shell::plugins::make_opener_plugin(), shell::plugins::make_shell_plugin())));
  auto file = app.call("plugin:opener|open_url", Json{{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(file.ok);
  EXPECT_EQ(file.error, "Not allowed to open url file:///etc/passwd");
  auto desktop = app.call("dashboard", "plugin:shell|open", Json{{"path", "/usr/share/applications/x.desktop"}});
  EXPECT_FALSE(desktop.ok);
  EXPECT_EQ(desktop.error, "Not allowed to open path /usr/share/applications/x.desktop");
  // This address would pass the scope, so the refusal can come only from the overlay window's
  // grants.
  auto overlay = app.call("capture-overlay-0", "plugin:opener|open_url", Json{{"url", "https://example.com"}});
  EXPECT_EQ(overlay.error, "Command plugin:opener|open_url not allowed for window capture-overlay-0");
  // With no url there is nothing to hold against the scope; the answer names the missing key
  // instead.
  auto missing = app.call("plugin:opener|open_url", Json::object());
  EXPECT_EQ(missing.error,
            "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing required "
            "key url");
}

// Points XDG_CONFIG_HOME at a temporary directory for the length of a test, so that enabling
// autostart does not write into the desktop settings of whoever runs it. The variable belongs to
// the whole process, which is why TearDown has to put it back.
class AutostartTest : public ::testing::Test {
 protected:
  TempDir config;
  std::string saved;
  void SetUp() override {
    // Copied into a string because the pointer getenv gives may not outlive the setenv that
    // follows.
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) saved = v;
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value means there was nothing to restore. A variable that was set but empty
    // ends up unset, which the XDG rules treat the same way.
    if (saved.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  }
};

TEST_F(AutostartTest, EntryIsWrittenReadAndRemoved) {
  TestHost app(plugin_options(plugin_list(shell::plugins::make_autostart_plugin())));
  const fs::path entry = fs::path(config.path) / "autostart" / "Halvora.desktop";
  EXPECT_EQ(app.call("plugin:autostart|is_enabled").value, false);

  auto enabled = app.call("dashboard", "plugin:autostart|enable", Json::object());
  ASSERT_TRUE(enabled.ok) << enabled.error;
  ASSERT_TRUE(fs::exists(entry));
  const std::string text = read_file(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  // The entry starts the running program, which here is the test binary itself. The path is
  // compared unquoted, so this line expects a build directory without spaces or other characters
  // that quote_exec_argument changes.
  EXPECT_NE(text.find("Exec=" + fs::read_symlink("/proc/self/exe").string() + "\n"), std::string::npos) << text;
  EXPECT_EQ(app.call("plugin:autostart|is_enabled").value, true);
  EXPECT_TRUE(app.call("plugin:autostart|enable").ok);  // again: still one entry
  // Counts the files in the autostart directory: the second enable has to reuse the same name and
  // not add an entry beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

  EXPECT_TRUE(app.call("plugin:autostart|disable").ok);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(app.call("plugin:autostart|is_enabled").value, false);
  EXPECT_TRUE(app.call("plugin:autostart|disable").ok);  // nothing to remove is fine
}

TEST_F(AutostartTest, EntrySwitchedOffByTheDesktopReadsAsDisabled) {
  namespace as = shell::plugins::autostart;
  // What the plugin writes must read back as enabled, or is_enabled would answer false right after
  // enable.
  EXPECT_TRUE(as::entry_enabled(as::entry_text("Halvora", "/opt/h/halvora")));
  EXPECT_FALSE(as::entry_enabled("[Desktop Entry]\nExec=x\nHidden=true\n"));
  EXPECT_FALSE(as::entry_enabled("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"));
  // Only keys in the Desktop Entry group count. Hidden=true stands under another group here, so
  // the entry stays enabled.
  EXPECT_TRUE(as::entry_enabled("[Desktop Entry]\nExec=x\n[Other]\nHidden=true\n"));
}

TEST(AutostartExec, ProgramPathsAreQuotedForTheDesktopEntry) {
  namespace as = shell::plugins::autostart;
  // A percent sign is doubled because a single one starts a field code in Exec, and that alone
  // needs no quotes. A space brings quotes around the whole path. A dollar sign or a quote mark
  // also gets a backslash, which is itself doubled because the value is unescaped once as a string
  // before the quoting is read: a$b is written with two backslashes before the dollar sign.
  struct Row {
    const char* path;
    const char* exec;
  } rows[] = {{"/opt/halvora/halvora", "/opt/halvora/halvora"},
              {"/home/me/My Apps/halvora", "\"/home/me/My Apps/halvora\""},
              {"/tmp/100%/h", "/tmp/100%%/h"},
              {"/tmp/a$b", "\"/tmp/a\\\\$b\""},
              {"/tmp/q\"x", "\"/tmp/q\\\\\"x\""}};
  for (const auto& row : rows) EXPECT_EQ(as::quote_exec_argument(row.path), row.exec) << row.path;
}

TEST(Analytics, ConfigKeepsAnalyticsOffAndTheIdIsNotTheMachineId) {
  TestHost app(plugin_options(plugin_list(shell::plugins::make_analytics_plugin())));
  auto config = app.call("plugin:posthog|get_config");
  ASSERT_TRUE(config.ok) << config.error;
  EXPECT_EQ(config.value["apiKey"], "");
  EXPECT_FALSE(config.value["apiHost"].get<std::string>().empty());
  EXPECT_EQ(config.value["options"]["capture_pageview"], false);
  EXPECT_EQ(config.value["options"]["capture_pageleave"], false);
  EXPECT_EQ(config.value["options"]["disable_session_recording"], true);

  auto id = app.call("dashboard", "plugin:posthog|get_distinct_id", Json::object());
  ASSERT_TRUE(id.ok) << id.error;
  EXPECT_EQ(id.value.get<std::string>().size(), 32u);
  // Asked again, now from main and not the dashboard: the id does not depend on the calling window
  // or on the call.
  EXPECT_EQ(app.call("plugin:posthog|get_distinct_id").value, id.value);  // stable
  // A system may have no readable machine id, as in some containers. Only the length and the
  // repeat are checked then.
  if (auto machine = shell::plugins::machine_uid::read_machine_id()) {
    EXPECT_NE(id.value.get<std::string>(), *machine);
    // The id is derived from the machine id and the application identifier, so a change to either
    // gives a different id for the same installation.
    EXPECT_EQ(id.value, shell::plugins::analytics::derive_distinct_id(*machine, "com.corvane.Halvora"));
  }
  // Same machine, two identifiers, two ids: programs on one machine do not share an id.
  EXPECT_NE(shell::plugins::analytics::derive_distinct_id("0123456789abcdef0123456789abcdef", "a"),
            shell::plugins::analytics::derive_distinct_id("0123456789abcdef0123456789abcdef", "b"));

  EXPECT_TRUE(app.call("plugin:posthog|capture", Json{{"event", "app_started"}, {"properties", {{"a", 1}}}}).ok);
  EXPECT_TRUE(app.call("plugin:posthog|identify", Json{{"distinctId", "x"}}).ok);
  EXPECT_TRUE(app.call("plugin:posthog|alias", Json{{"alias", "y"}}).ok);
  EXPECT_TRUE(app.call("plugin:posthog|reset").ok);
  // An event is required: capture with no arguments is refused, while the full call above is
  // accepted.
  EXPECT_FALSE(app.call("plugin:posthog|capture", Json::object()).ok);
}

TEST(MachineUid, ReadsTheFirstValidIdAndRefusesGarbage) {
  TempDir dir;
  { std::ofstream(dir / "bad") << "not-an-id\n"; }
  { std::ofstream(dir / "good") << "0123456789abcdef0123456789ABCDEF\n"; }
  // Candidates are tried in order, and one that is missing or malformed is passed over, not
  // treated as the end of the search. The line break is dropped and the letters keep their case.
  EXPECT_EQ(*shell::plugins::machine_uid::read_machine_id({dir / "missing", dir / "bad", dir / "good"}),
            "0123456789abcdef0123456789ABCDEF");
  EXPECT_FALSE(shell::plugins::machine_uid::read_machine_id({dir / "bad"}));
}

TEST(AppInfo, NameVersionIdentifierAndRefusalOfTheRest) {
  TestHost app(plugin_options(plugin_list(shell::plugins::make_app_plugin())));
  EXPECT_EQ(app.call("plugin:app|name").value, "Halvora");
  EXPECT_EQ(app.call("plugin:app|version").value, "0.1.9");
  EXPECT_EQ(app.call("dashboard", "plugin:app|identifier", Json::object()).value, "com.corvane.Halvora");
  // Two refusals with different texts: "not available" is for a command the window may call but no
  // plugin answers, "not allowed" for one its grants leave out.
  EXPECT_EQ(app.call("plugin:app|bundle_type").error, "Command plugin:app|bundle_type is not available");
  EXPECT_EQ(app.call("capture-overlay-0", "plugin:app|version", Json::object()).error,
            "Command plugin:app|version not allowed for window capture-overlay-0");
}

TEST(WindowQueries, AnswerForTheCallingWindowOrANamedOne) {
  TestHost app(plugin_options(plugin_list(shell::plugins::make_window_plugin())));
  // The two monitors stand side by side: the left one covers x from 0 to 1919 and the right one
  // starts at 1920. The last field marks the primary.
  shell::Monitor left{"DP-1", {0, 0}, {1920, 1080}, 1.0, true};
  shell::Monitor right{"DP-2", {1920, 0}, {2560, 1440}, 2.0, false};
  app.platform->monitor_list = {left, right};
  app.platform->cursor = {100, 200};
  auto& main = *app.platform->fake_window("main");
  main.position = {10, 20};
  main.scale = 1.5;
  main.visible = true;

  EXPECT_EQ(app.call("plugin:window|scale_factor").value, 1.5);
  // The position comes back as it was set, not divided by the window's scale of 1.5.
  EXPECT_EQ(app.call("plugin:window|outer_position").value, (Json{{"x", 10}, {"y", 20}}));
  EXPECT_EQ(app.call("plugin:window|is_visible").value, true);
  EXPECT_EQ(app.call("plugin:window|is_visible", Json{{"label", "dashboard"}}).value, false);
  EXPECT_EQ(app.call("plugin:window|is_enabled").value, true);
  EXPECT_TRUE(app.call("plugin:window|inner_size").value.contains("width"));
  EXPECT_EQ(app.call("plugin:window|primary_monitor").value, (Json{{"name", "DP-1"},
                                                                   {"position", {{"x", 0}, {"y", 0}}},
                                                                   {"size", {{"width", 1920}, {"height", 1080}}},
                                                                   {"scaleFactor", 1.0}}));
  EXPECT_EQ(app.call("plugin:window|available_monitors").value.size(), 2u);
  // 2000 lies past the left monitor's 1920, so the right one answers. In the next check -5 is left
  // of both, which gives null and no error.
  EXPECT_EQ(app.call("plugin:window|monitor_from_point", Json{{"x", 2000}, {"y", 10}}).value["name"], "DP-2");
  EXPECT_TRUE(app.call("plugin:window|monitor_from_point", Json{{"x", -5}, {"y", 10}}).value.is_null());
  EXPECT_EQ(app.call("plugin:window|cursor_position").value, (Json{{"x", 100}, {"y", 200}}));
  EXPECT_EQ(app.call("plugin:window|get_all_windows").value, (Json{"main", "dashboard", "capture-overlay-0"}));
  EXPECT_EQ(app.call("plugin:window|scale_factor", Json{{"label", "nope"}}).error, "Window not found: nope");

  main.press_button();
  EXPECT_TRUE(app.call("plugin:window|start_dragging").ok);
  main.failures["start_dragging"] = "No pointer device";
  // The drag above used up the first press. Without a new one the answer would be about the
  // missing button, not the failure planted here.
  main.press_button();
  EXPECT_EQ(app.call("plugin:window|start_dragging").error, "No pointer device");

  // Granted but not offered, and window changes that are not granted at all.
  EXPECT_EQ(app.call("plugin:window|theme").error, "Command plugin:window|theme is not available");
  EXPECT_EQ(app.call("plugin:window|hide").error, "Command plugin:window|hide not allowed for window main");
  EXPECT_EQ(app.call("plugin:menu|new").error, "Command plugin:menu|new is not available");
}

// A page drags its own window: with its own label or none. Another window's label is refused
// with the grants' text, and no window starts a drag.
TEST(WindowDrag, StartDraggingMovesOnlyTheCallingWindow) {
  TestHost app(plugin_options(plugin_list(shell::plugins::make_window_plugin())));
  auto& main = *app.platform->fake_window("main");
  auto& dashboard = *app.platform->fake_window("dashboard");
  const auto drags = [](const shell::fake::FakeWindow& w) { return std::count(w.calls.begin(), w.calls.end(), "start_dragging"); };
  struct Row {
    const char* caller;
    Json args;
    const char* error;  // empty: the caller's window drags
  };
  // A label other than the caller's own gets the same text whether that window exists or not:
  // "nope" reads just like "main" asked for by the dashboard. A label that is not a string is
  // turned down earlier, as a bad argument.
  const Row rows[] = {
      {"dashboard", Json::object(), ""},
      {"dashboard", Json{{"label", "dashboard"}}, ""},
      {"main", Json{{"label", "main"}}, ""},
      {"dashboard", Json{{"label", "main"}}, "Command plugin:window|start_dragging not allowed for window dashboard"},
      {"main", Json{{"label", "dashboard"}}, "Command plugin:window|start_dragging not allowed for window main"},
      {"dashboard", Json{{"label", "nope"}}, "Command plugin:window|start_dragging not allowed for window dashboard"},
      {"dashboard", Json{{"label", 7}},
       "invalid args `label` for command `plugin:window|start_dragging`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.caller) + " " + row.args.dump());
    // One host serves all the rows, so its call lists keep growing; each row is judged by the
    // difference.
    const auto before_main = drags(main), before_dashboard = drags(dashboard);
    // Pressed for every row, the refused ones too, so that a refusal cannot be put down to a
    // missing press.
    app.platform->fake_window(row.caller)->press_button();
    auto answer = app.call(row.caller, "plugin:window|start_dragging", row.args);
    EXPECT_EQ(answer.error, row.error);
    const bool dragged = std::string(row.error).empty();
    const bool caller_is_main = std::string(row.caller) == "main";
    EXPECT_EQ(drags(main) - before_main, dragged && caller_is_main ? 1 : 0);
    EXPECT_EQ(drags(dashboard) - before_dashboard, dragged && !caller_is_main ? 1 : 0);
  }
}

// A move starts only for a press made on the calling window and still held: not for no press,
// a press let go, a press held in another program, one the window lost with the focus, nor a
// second time for one press.
TEST(WindowDrag, StartDraggingNeedsAPressOnTheWindowThatIsStillHeld) {
  using shell::fake::FakeWindow;
  struct Row {
    const char* name;
    std::function<void(FakeWindow& window)> before;
    bool drags;
  };
  // A drag depends on two records that must agree: the press the window itself saw, and
  // held_buttons, which stands for what is physically down. Each refused row breaks at least one
  // of them, by touching held_buttons directly or by letting the window see a release or a loss of
  // focus.
  const Row rows[] = {
      {"no press at all", [](FakeWindow&) {}, false},
      {"pressed and held", [](FakeWindow& w) { w.press_button(); }, true},
      {"pressed and let go", [](FakeWindow& w) { w.press_button(); w.release_button(); }, false},
      {"held in another program", [](FakeWindow& w) { w.held_buttons.insert(1); }, false},
      {"let go where the window did not see it",
       [](FakeWindow& w) {
         w.press_button();
         w.held_buttons.clear();
       },
       false},
      {"let go of the main button, another still held",
       [](FakeWindow& w) {
         w.press_button(1);
         // Button 3 is down but was not pressed on this window, so it cannot stand in for button 1
         // once that is let go.
         w.held_buttons.insert(3);
         w.release_button(1);
       },
       false},
      {"held with the third button", [](FakeWindow& w) { w.press_button(3); }, true},
      {"held while the window lost the focus",
       [](FakeWindow& w) {
         w.press_button();
         w.lost_focus();
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new host for each row, so that neither a press left over nor a recorded call carries into
    // the next.
    TestHost app(plugin_options(plugin_list(shell::plugins::make_window_plugin())));
    auto& dashboard = *app.platform->fake_window("dashboard");
    row.before(dashboard);
    auto answer = app.call("dashboard", "plugin:window|start_dragging");
    EXPECT_EQ(answer.error, row.drags ? "" : shell::kNoButtonHeld);
    // A refused call must stop before it reaches the window, so the fake has recorded no drag at
    // all.
    EXPECT_EQ(std::count(dashboard.calls.begin(), dashboard.calls.end(), "start_dragging"), row.drags ? 1 : 0);
    // The press started its one move: a second call for it moves nothing.
    EXPECT_EQ(app.call("dashboard", "plugin:window|start_dragging").error, shell::kNoButtonHeld);
  }
}

}  // namespace
}  // namespace halvora::plugin_tests
