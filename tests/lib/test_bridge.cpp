// The bridge's own checks: origin, grants by window label, the event plugin.
#include <gtest/gtest.h>

#include "support/program_options.hpp"

using halvora::Json;
using halvora::test_support::program_options;
using halvora::test_support::TestHost;

TEST(Bridge, CallsFromOutsideTheApplicationOriginAreRefused) {
  TestHost f{program_options()};
  auto r = f.call("dashboard", "get_app_version", Json::object(), /*trusted=*/false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Calls are accepted only from the application's own pages");
}

TEST(Bridge, GrantsDecideByWindowLabel) {
  TestHost f{program_options()};
  struct Case {
    const char* label;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "plugin:event|listen", true},
      {"dashboard", "plugin:event|listen", true},
      {"capture-overlay-0", "plugin:event|listen", false},
      {"capture-overlay-1", "plugin:sql|load", false},
      {"main", "plugin:window|hide", false},
      {"main", "plugin:window|set_size", false},
      {"dashboard", "plugin:fs|read_dir", false},
      {"main", "plugin:process|restart", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.command);
    auto r = f.call(c.label, c.command, {{"event", "x"}, {"handler", 0}, {"db", "sqlite:Halvora.db"}});
    if (c.allowed) {
      EXPECT_TRUE(r.ok) << r.error;
    } else {
      EXPECT_EQ(r.error, std::string("Command ") + c.command + " not allowed for window " + c.label);
    }
  }
  // The application's own commands are open to every window, selection windows included.
  EXPECT_TRUE(f.call("capture-overlay-0", "get_app_version").ok);
  // Granted commands of a plugin that has no such command are refused clearly.
  EXPECT_EQ(f.call("main", "plugin:tray|new").error, "Command plugin:tray|new is not available");
}

TEST(Bridge, MalformedBytesAreRefused) {
  TestHost f{program_options()};
  for (const char* bytes : {R"(["x"])", "[256]", "[-1]", "[1.5]", "[[1]]", "\"abc\"", "{}"}) {
    SCOPED_TRACE(bytes);
    auto r = f.call_message("main", Json{{"cmd", "get_app_version"}, {"bytes", Json::parse(bytes)}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Malformed command call");
  }
  // Well-formed bytes reach the command, which reads no arguments.
  EXPECT_TRUE(f.call_message("main", Json{{"cmd", "get_app_version"}, {"bytes", {0, 255}}}).ok);
}

// A plugin whose commands throw on the main thread, before or after taking the call.
struct ThrowingPlugin final : halvora::shell::Plugin {
  ThrowingPlugin() {
    using halvora::shell::App;
    using halvora::shell::Invoke;
    declare("new", [](Invoke&, App&) { throw std::runtime_error("tray unavailable"); });
    declare("set_icon", [](Invoke& invoke, App&) {
      auto taken = std::move(invoke.responder);
      throw 42;
    });
    declare("set_menu", [](Invoke& invoke, App&) {
      auto taken = std::move(invoke.responder);
      (void)Json(1).at("x");  // throws a library error
    });
  }
  std::string name() const override { return "tray"; }
};

TEST(Bridge, AnExceptionOnTheMainThreadBecomesTheCallsRejection) {
  TestHost f{program_options()};
  ASSERT_TRUE(f.app.add_plugin(std::make_unique<ThrowingPlugin>()));
  EXPECT_EQ(f.call("main", "plugin:tray|new").error, "tray unavailable");
  EXPECT_EQ(f.call("main", "plugin:tray|set_icon").error, "unknown error");
  EXPECT_NE(f.call("main", "plugin:tray|set_menu").error.find("cannot use at() with number"), std::string::npos);
  // The process goes on serving.
  EXPECT_EQ(f.call("main", "get_app_version").value, f.app.config().version);
}

namespace {
// The bar's page loads again: it starts, and its new document replaces the one before.
void reload(TestHost& f) {
  f.platform->host()->on_page_reset("main");
  f.platform->host()->on_page_replaced("main");
}
}  // namespace

// A page that is still loading gets what was sent to it once it listens: a shortcut
// pressed while the bar's page loads still acts.
TEST(Bridge, EventsWaitForAStartingPageToListen) {
  TestHost f{program_options()};
  reload(f);  // the bar's page starts loading
  for (int i = 0; i < 3; ++i) f.app.emit("trigger-screenshot", i);
  f.app.emit_to("main", "focus-text-input", "focus");
  f.app.emit("never-listened", 0);
  f.platform->drain();
  EXPECT_TRUE(f.platform->delivered.empty()) << "nothing reaches a page that has not listened";

  ASSERT_TRUE(f.call("main", "plugin:event|listen", {{"event", "trigger-screenshot"}, {"handler", 1}}).ok);
  f.app.emit("trigger-screenshot", 3);  // after the listener, behind the held ones
  EXPECT_EQ(f.delivered("main", "trigger-screenshot"), (std::vector<Json>{0, 1, 2, 3}));
  // Its other listeners follow one after another: what is sent to them meanwhile waits too.
  f.app.emit("capture-started", 1);
  f.app.emit("focus-text-input", "later");
  f.platform->drain();
  ASSERT_TRUE(f.call("main", "plugin:event|listen", {{"event", "capture-started"}, {"handler", 2}}).ok);
  ASSERT_TRUE(f.call("main", "plugin:event|listen", {{"event", "focus-text-input"}, {"handler", 5}}).ok);
  EXPECT_EQ(f.delivered("main", "capture-started"), std::vector<Json>{1});
  EXPECT_EQ(f.delivered("main", "focus-text-input"), (std::vector<Json>{"focus", "later"}));

  // A reload of a page that listened starts holding again, without the old page's leftovers.
  reload(f);
  f.app.emit("trigger-screenshot", 4);
  f.clear_events();
  ASSERT_TRUE(f.call("main", "plugin:event|listen", {{"event", "never-listened"}, {"handler", 3}}).ok);
  ASSERT_TRUE(f.call("main", "plugin:event|listen", {{"event", "trigger-screenshot"}, {"handler", 4}}).ok);
  EXPECT_EQ(f.delivered("main", "never-listened"), std::vector<Json>{});
  EXPECT_EQ(f.delivered("main", "trigger-screenshot"), (std::vector<Json>{4}));
}

// Until the new document is in, the page being replaced still runs and its calls are answered:
// a listener it sets up then would take the new page's events, which reach a page that does not
// listen yet. Its listen counts for nothing; the event waits for the new page.
TEST(Bridge, ThePageBeingReplacedListensForNothing) {
  TestHost f{program_options()};
  ASSERT_TRUE(f.call("main", "plugin:event|listen", {{"event", "focus-text-input"}, {"handler", 1}}).ok);
  f.platform->host()->on_page_reset("main");
  ASSERT_TRUE(f.call("main", "plugin:event|listen", {{"event", "focus-text-input"}, {"handler", 2}}).ok);
  f.app.emit_to("main", "focus-text-input", "before the new page");
  f.platform->host()->on_page_replaced("main");
  f.app.emit_to("main", "focus-text-input", "after");
  f.platform->drain();
  EXPECT_TRUE(f.delivered("main", "focus-text-input").empty());
  ASSERT_TRUE(f.call("main", "plugin:event|listen", {{"event", "focus-text-input"}, {"handler", 1}}).ok);
  EXPECT_EQ(f.delivered("main", "focus-text-input"), (std::vector<Json>{"before the new page", "after"}));
}

TEST(Bridge, EventsReachListeningPagesInOrder) {
  TestHost f{program_options()};
  ASSERT_TRUE(f.call("main", "plugin:event|listen", {{"event", "ping"}, {"handler", 1}}).ok);
  for (int i = 0; i < 5; ++i) f.app.emit("ping", i);
  f.app.emit("other", "ignored");
  f.app.emit_via("nowhere", "ping", 99);  // no such window: nothing is sent
  f.platform->drain();
  std::vector<Json> got;
  for (const auto& e : f.platform->delivered)
    if (e.name == "ping") got.push_back(e.payload);
  EXPECT_EQ(got, (std::vector<Json>{0, 1, 2, 3, 4}));
  EXPECT_EQ(f.platform->delivered.size(), 5u);
  auto id = f.call("main", "plugin:event|listen", {{"event", "ping"}, {"handler", 2}}).value;
  ASSERT_TRUE(f.call("main", "plugin:event|unlisten", {{"event", "ping"}, {"eventId", id}}).ok);
  // A page reload drops the window's subscriptions.
  reload(f);
  f.app.emit("ping", 5);
  f.platform->drain();
  EXPECT_EQ(f.platform->delivered.size(), 5u);
}
