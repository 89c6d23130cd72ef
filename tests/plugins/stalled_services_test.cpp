// Desktop services that take calls and never answer (the Secret Service's daemon stopped, a file
// manager that swallows its calls; the bus still up): the calls wait on them, and a screenshot
// taken meanwhile is not held up behind them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gio/gio.h>

#include "capture/capture_commands.hpp"
#include "capture/capture_state.hpp"
#include "capture/fake_screen_capturer.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/test_host.hpp"

namespace halvora::plugin_tests {
namespace {

using test_support::plugin_list;
using test_support::plugin_options;
using test_support::TempDir;
using test_support::TestHost;

// More calls than the blocking pool has threads, as a page makes at start.
constexpr int stalled_calls = 6;

// The process that owns `name` on the session bus.
pid_t owner_pid(const char* name) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return -1;
  GVariant* out = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  pid_t pid = -1;
  if (out) {
    guint32 value = 0;
    g_variant_get(out, "(u)", &value);
    pid = static_cast<pid_t>(value);
    g_variant_unref(out);
  } else {
    g_error_free(error);
  }
  g_object_unref(bus);
  return pid;
}

// Stops the daemon for the guard's life; it goes on (and answers what waited) afterwards.
struct Stopped {
  explicit Stopped(pid_t p) : pid(p) { ::kill(pid, SIGSTOP); }
  ~Stopped() { ::kill(pid, SIGCONT); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;
  pid_t pid;
};

// Owns `name` on a bus connection of its own and drops every call it is sent: callers wait
// for their own time limit.
class SilentService {
 public:
  explicit SilentService(const char* name) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return;
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus_) {
      g_error_free(error);
      return;
    }
    g_dbus_connection_add_filter(bus_, &SilentService::swallow, nullptr, nullptr);
    GVariant* got = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!got) {
      g_error_free(error);
      return;
    }
    guint32 reply = 0;
    g_variant_get(got, "(u)", &reply);
    g_variant_unref(got);
    owned_ = reply == 1;  // the primary owner
  }
  ~SilentService() {
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  SilentService(const SilentService&) = delete;
  SilentService& operator=(const SilentService&) = delete;
  bool owned() const { return owned_; }

 private:
  // On the connection's worker thread: a call is dropped unanswered; everything else passes.
  static GDBusMessage* swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }
  GDBusConnection* bus_ = nullptr;
  bool owned_ = false;
};

struct Pending {
  std::mutex mutex;
  std::optional<shell::Answer> value;
  bool done() {
    std::lock_guard lock(mutex);
    return value.has_value();
  }
};

class StalledServices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("HALVORA_TEST_KEYRING")) GTEST_SKIP() << "run under scripts/with-keyring.sh";
    // No folder handler to fall back on once the file manager's call has timed out.
    ::setenv("XDG_DATA_DIRS", no_handlers.path.c_str(), 1);
    auto capturer = std::make_shared<capture::FakeScreenCapturer>();
    capturer->monitor_list = {{0, 0, 640, 480, true, "ONLY"}};
    auto bodies = std::make_shared<shell::CommandSet>();
    capture::register_capture_commands(*bodies);
    auto options =
        plugin_options(plugin_list(shell::plugins::make_keychain_plugin(), shell::plugins::make_opener_plugin()));
    options.manage(std::make_shared<capture::CaptureState>(capturer));
    options.commands = std::move(bodies);
    host = std::make_unique<TestHost>(std::move(options));
  }

  // Sends `count` calls of `command` from the page of "main" without waiting for them.
  std::vector<std::shared_ptr<Pending>> send(const std::string& command, const Json& args) {
    std::vector<std::shared_ptr<Pending>> out;
    for (int i = 0; i < stalled_calls; ++i) {
      auto pending = out.emplace_back(std::make_shared<Pending>());
      host->platform->page_call("main", Json{{"cmd", command}, {"args", args}},
                                shell::Responder([pending](shell::Answer a) {
                                  std::lock_guard lock(pending->mutex);
                                  pending->value = std::move(a);
                                }));
    }
    return out;
  }

  // The screenshot is answered while every one of `calls` still waits on its service.
  void expect_screenshot_before(const std::vector<std::shared_ptr<Pending>>& calls) {
    auto shot = host->call("main", "capture_to_base64", Json::object(), true, std::chrono::seconds(120));
    ASSERT_TRUE(shot.ok) << shot.error;
    EXPECT_FALSE(shot.value.get<std::string>().empty());
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_FALSE(calls[i]->done()) << "call " << i;
  }

  // Serves the loop until every call is answered (a generous bound).
  bool answered(const std::vector<std::shared_ptr<Pending>>& calls) {
    for (int round = 0; round < 1200; ++round) {
      host->platform->drain();
      bool all = true;
      for (const auto& c : calls) all = all && c->done();
      if (all) return true;
      g_usleep(100'000);
    }
    return false;
  }

  TempDir no_handlers;
  std::unique_ptr<TestHost> host;
};

TEST_F(StalledServices, AScreenshotIsNotHeldUpBehindKeyCallsThatWaitOnTheSecretService) {
  ASSERT_TRUE(host->call("plugin:keychain|save_item", Json{{"key", "k"}, {"password", "v"}}).ok);
  const pid_t daemon = owner_pid("org.freedesktop.secrets");
  ASSERT_GT(daemon, 0);
  std::vector<std::shared_ptr<Pending>> reads;
  {
    Stopped stopped(daemon);
    reads = send("plugin:keychain|get_item", Json{{"key", "k"}});
    expect_screenshot_before(reads);
  }
  // Once the daemon goes on, the reads are answered.
  ASSERT_TRUE(answered(reads));
  for (std::size_t i = 0; i < reads.size(); ++i)
    EXPECT_EQ(reads[i]->value->value, "v") << "read " << i << ": " << reads[i]->value->error;
}

TEST_F(StalledServices, AScreenshotIsNotHeldUpBehindRevealsThatWaitOnTheFileManager) {
  SilentService file_manager("org.freedesktop.FileManager1");
  ASSERT_TRUE(file_manager.owned());
  TempDir folder;
  const std::string item = folder / "report.txt";
  std::fclose(std::fopen(item.c_str(), "w"));
  auto reveals = send("plugin:opener|reveal_item_in_dir", Json{{"path", item}});
  expect_screenshot_before(reveals);
  // Each gives up on the file manager at its own limit and finds no folder handler.
  ASSERT_TRUE(answered(reveals));
  for (std::size_t i = 0; i < reveals.size(); ++i)
    EXPECT_EQ(reveals[i]->value->error, "Failed to reveal item: no file manager is installed") << "reveal " << i;
}

}  // namespace
}  // namespace halvora::plugin_tests
