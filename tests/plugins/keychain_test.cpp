// The credential store against a Secret Service started for the test (with-keyring.sh),
// and its failure when no Secret Service can be reached.
#include <gtest/gtest.h>

#include <cstdlib>

#include <libsecret/secret.h>

#include "shell/plugins/plugins.hpp"
#include "support/test_host.hpp"

namespace halvora::plugin_tests {
namespace {

using test_support::plugin_list;
using test_support::plugin_options;
using test_support::read_file;
using test_support::TempDir;
using test_support::TestHost;

TEST(KeychainWithService, ItemsAreSavedReadReplacedAndRemoved) {
  if (!std::getenv("HALVORA_TEST_KEYRING")) GTEST_SKIP() << "run under scripts/with-keyring.sh";
  TestHost app(plugin_options(plugin_list(shell::plugins::make_keychain_plugin())));
  const std::string key = "hubspot_token";
  EXPECT_TRUE(app.call("plugin:keychain|get_item", Json{{"key", key}}).value.is_null());
  auto saved = app.call("plugin:keychain|save_item", Json{{"key", key}, {"password", "s3cr3t \xc3\xa9"}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(app.call("dashboard", "plugin:keychain|get_item", Json{{"key", key}}).value, "s3cr3t \xc3\xa9");
  ASSERT_TRUE(app.call("plugin:keychain|save_item", Json{{"key", key}, {"password", "second"}}).ok);
  EXPECT_EQ(app.call("plugin:keychain|get_item", Json{{"key", key}}).value, "second");
  EXPECT_TRUE(app.call("plugin:keychain|get_item", Json{{"key", "other"}}).value.is_null());

  EXPECT_TRUE(app.call("plugin:keychain|remove_item", Json{{"key", key}}).ok);
  EXPECT_TRUE(app.call("plugin:keychain|get_item", Json{{"key", key}}).value.is_null());
  EXPECT_TRUE(app.call("plugin:keychain|remove_item", Json{{"key", key}}).ok);  // already gone

  EXPECT_FALSE(app.call("plugin:keychain|save_item", Json{{"key", key}}).ok);  // no password
  EXPECT_EQ(app.call("plugin:keychain|get_item", Json{{"key", ""}}).error, "The key must not be empty");
  EXPECT_EQ(app.call("capture-overlay-0", "plugin:keychain|get_item", Json{{"key", key}}).error,
            "Command plugin:keychain|get_item not allowed for window capture-overlay-0");
}

// What a locked screen does to the desktop's keyring: its default collection takes no new item
// and gives none out until the user unlocks it.
void lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  ASSERT_EQ(error, nullptr) << error->message;
  EXPECT_TRUE(secret_collection_get_locked(collection));
  g_object_unref(collection);
  g_object_unref(service);
}

// What the user's unlocking does, without the prompt that no test can answer: the keyring
// daemon's own call that takes the password (with-keyring.sh sets it) over a plain session.
void unlock_default_collection() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr) << error->message;
  auto call = [&](const char* interface, const char* method, GVariant* args, const char* answer) {
    GVariant* out =
        g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface, method, args,
                                    G_VARIANT_TYPE(answer), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    EXPECT_NE(out, nullptr) << method << ": " << error->message;
    return out;
  };
  GVariant* opened = call("org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
  GVariant* alias = call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  ASSERT_TRUE(opened && alias);
  const char* session = nullptr;
  const char* collection = nullptr;
  g_variant_get(opened, "(v&o)", nullptr, &session);
  g_variant_get(alias, "(&o)", &collection);
  constexpr std::string_view password = "halvora-test";
  GVariant* secret =
      g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
  GVariant* done = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                        g_variant_new("(o@(oayays))", collection, secret), "()");
  if (done) g_variant_unref(done);
  g_variant_unref(alias);
  g_variant_unref(opened);
  g_object_unref(bus);
}

TEST(KeychainWithService, ALockedCollectionKeepsASavedItemForEveryWindowAndNoRemovalPassesUnnoticed) {
  if (!std::getenv("HALVORA_TEST_KEYRING")) GTEST_SKIP() << "run under scripts/with-keyring.sh";
  TestHost app(plugin_options(plugin_list(shell::plugins::make_keychain_plugin())));
  ASSERT_TRUE(app.call("plugin:keychain|save_item", Json{{"key", "k"}, {"password", "kept-for-good"}}).ok);
  lock_default_collection();

  auto saved = app.call("plugin:keychain|save_item", Json{{"key", "k"}, {"password", "typed-while-locked"}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.value, (Json{{"keptInMemory", true}}));
  EXPECT_EQ(app.call("main", "plugin:keychain|get_item", Json{{"key", "k"}}).value, "typed-while-locked");
  EXPECT_EQ(app.call("dashboard", "plugin:keychain|get_item", Json{{"key", "k"}}).value, "typed-while-locked");

  // The copy saved before the lock cannot be deleted now: the answer says so, and the run's copy is gone.
  auto removed = app.call("plugin:keychain|remove_item", Json{{"key", "k"}});
  EXPECT_FALSE(removed.ok);
  EXPECT_EQ(removed.error, "Failed to remove item: Cannot delete a locked item");
  // The copy is still there, locked away: no window takes that for no key.
  EXPECT_EQ(app.call("plugin:keychain|get_item", Json{{"key", "k"}}).error,
            "Failed to read item: Cannot read a locked item");
  // Nothing held anywhere: removing succeeds.
  EXPECT_TRUE(app.call("plugin:keychain|remove_item", Json{{"key", "never-saved"}}).ok);
}

TEST(KeychainWithService, AKeyLockedAwayReadsAsAFailureAndAMissingOneAsNone) {
  if (!std::getenv("HALVORA_TEST_KEYRING")) GTEST_SKIP() << "run under scripts/with-keyring.sh";
  unlock_default_collection();
  TestHost app(plugin_options(plugin_list(shell::plugins::make_keychain_plugin())));
  ASSERT_TRUE(app.call("plugin:keychain|save_item", Json{{"key", "for-good"}, {"password", "v1"}}).ok);
  lock_default_collection();
  for (const char* window : {"main", "dashboard"}) {
    auto read = app.call(window, "plugin:keychain|get_item", Json{{"key", "for-good"}});
    EXPECT_FALSE(read.ok) << window;
    EXPECT_EQ(read.error, "Failed to read item: Cannot read a locked item") << window;
    auto missing = app.call(window, "plugin:keychain|get_item", Json{{"key", "never-saved"}});
    EXPECT_TRUE(missing.ok) << missing.error;
    EXPECT_TRUE(missing.value.is_null()) << window;
  }
  unlock_default_collection();
  EXPECT_EQ(app.call("plugin:keychain|get_item", Json{{"key", "for-good"}}).value, "v1");
  ASSERT_TRUE(app.call("plugin:keychain|remove_item", Json{{"key", "for-good"}}).ok);
}

// Keys typed while the keyring was locked go into it at the next read or save once it is
// unlocked, so the next run still has them.
TEST(KeychainWithService, KeysHeldInMemoryMoveToTheKeyringOnceItTakesThem) {
  if (!std::getenv("HALVORA_TEST_KEYRING")) GTEST_SKIP() << "run under scripts/with-keyring.sh";
  unlock_default_collection();
  auto next_run_reads = [](const std::string& key) {
    TestHost later(plugin_options(plugin_list(shell::plugins::make_keychain_plugin())));
    return later.call("plugin:keychain|get_item", Json{{"key", key}}).value;
  };
  {
    TestHost app(plugin_options(plugin_list(shell::plugins::make_keychain_plugin())));
    ASSERT_TRUE(app.call("plugin:keychain|save_item", Json{{"key", "a"}, {"password", "old-a"}}).ok);
    lock_default_collection();
    for (const char* key : {"a", "b"})
      EXPECT_EQ(
          app.call("plugin:keychain|save_item", Json{{"key", key}, {"password", std::string("held-") + key}}).value,
          (Json{{"keptInMemory", true}}));
    EXPECT_EQ(app.call("plugin:keychain|get_item", Json{{"key", "a"}}).value, "held-a");  // still locked: still held
    unlock_default_collection();
    EXPECT_EQ(app.call("plugin:keychain|get_item", Json{{"key", "a"}}).value, "held-a");
  }
  // The read wrote both held keys, the newer "a" over the older copy.
  EXPECT_EQ(next_run_reads("a"), "held-a");
  EXPECT_EQ(next_run_reads("b"), "held-b");

  {
    TestHost app(plugin_options(plugin_list(shell::plugins::make_keychain_plugin())));
    lock_default_collection();
    EXPECT_EQ(app.call("plugin:keychain|save_item", Json{{"key", "c"}, {"password", "held-c"}}).value,
              (Json{{"keptInMemory", true}}));
    // A key removed while held is not written back later.
    EXPECT_EQ(app.call("plugin:keychain|save_item", Json{{"key", "gone"}, {"password", "x"}}).value,
              (Json{{"keptInMemory", true}}));
    EXPECT_TRUE(app.call("plugin:keychain|remove_item", Json{{"key", "gone"}}).ok);
    unlock_default_collection();
    auto saved = app.call("plugin:keychain|save_item", Json{{"key", "d"}, {"password", "d"}});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(saved.value.is_null());
  }
  EXPECT_EQ(next_run_reads("c"), "held-c");
  EXPECT_TRUE(next_run_reads("gone").is_null());
  for (const char* key : {"a", "b", "c", "d"})
    EXPECT_TRUE(TestHost(plugin_options(plugin_list(shell::plugins::make_keychain_plugin())))
                    .call("plugin:keychain|remove_item", Json{{"key", key}})
                    .ok);
}

// What a page calls while it waits for a locked keyring, and before the program ends: the held
// keys go into the keyring as soon as it is unlocked, each over the item an earlier run left.
TEST(KeychainWithService, KeepingHeldItemsWritesThemOverOlderItemsOnceTheKeyringIsUnlocked) {
  if (!std::getenv("HALVORA_TEST_KEYRING")) GTEST_SKIP() << "run under scripts/with-keyring.sh";
  unlock_default_collection();
  {
    TestHost app(plugin_options(plugin_list(shell::plugins::make_keychain_plugin())));
    EXPECT_EQ(app.call("plugin:keychain|keep_held_items", Json::object()).value,
              (Json{{"held", Json::array()}, {"takesKeys", true}}));
    ASSERT_TRUE(app.call("plugin:keychain|save_item", Json{{"key", "typed"}, {"password", "older"}}).ok);
    lock_default_collection();
    EXPECT_EQ(app.call("plugin:keychain|save_item", Json{{"key", "typed"}, {"password", "newer"}}).value,
              (Json{{"keptInMemory", true}}));
    for (const char* window : {"main", "dashboard"})
      EXPECT_EQ(app.call(window, "plugin:keychain|keep_held_items", Json::object()).value,
                (Json{{"held", Json::array({"typed"})}, {"takesKeys", false}}))
          << window;
    unlock_default_collection();
    EXPECT_EQ(app.call("dashboard", "plugin:keychain|keep_held_items", Json::object()).value,
              (Json{{"held", Json::array()}, {"takesKeys", true}}));
    EXPECT_EQ(app.call("capture-overlay-0", "plugin:keychain|keep_held_items", Json::object()).error,
              "Command plugin:keychain|keep_held_items not allowed for window capture-overlay-0");
  }
  TestHost next_run(plugin_options(plugin_list(shell::plugins::make_keychain_plugin())));
  EXPECT_EQ(next_run.call("plugin:keychain|get_item", Json{{"key", "typed"}}).value, "newer");
  EXPECT_TRUE(next_run.call("plugin:keychain|remove_item", Json{{"key", "typed"}}).ok);
}

TEST(KeychainWithoutService, ASavedItemIsHeldInMemoryOnlyAndNothingFallsBackToAFile) {
  // No session bus at all: nothing can answer for the Secret Service.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  ::unsetenv("DISPLAY");
  TempDir data;
  ::setenv("XDG_DATA_HOME", data.path.c_str(), 1);
  TestHost app(plugin_options(plugin_list(shell::plugins::make_keychain_plugin())));
  auto unavailable = [](const auto& r) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("Credential store unavailable: no Secret Service could be reached", 0), 0u) << r.error;
  };
  // Nothing held: reading and removing say the store cannot be reached.
  unavailable(app.call("plugin:keychain|get_item", Json{{"key", "k"}}));
  unavailable(app.call("plugin:keychain|remove_item", Json{{"key", "k"}}));

  // A saved item is kept for this run, and every window reads it.
  auto saved = app.call("plugin:keychain|save_item", Json{{"key", "k"}, {"password", "p-9f3c"}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.value, (Json{{"keptInMemory", true}}));
  EXPECT_EQ(app.call("plugin:keychain|get_item", Json{{"key", "k"}}).value, "p-9f3c");
  EXPECT_EQ(app.call("dashboard", "plugin:keychain|get_item", Json{{"key", "k"}}).value, "p-9f3c");
  ASSERT_TRUE(app.call("plugin:keychain|save_item", Json{{"key", "k"}, {"password", "second"}}).ok);
  EXPECT_EQ(app.call("plugin:keychain|get_item", Json{{"key", "k"}}).value, "second");
  unavailable(app.call("plugin:keychain|get_item", Json{{"key", "other"}}));
  EXPECT_EQ(app.call("plugin:keychain|keep_held_items", Json::object()).value,
            (Json{{"held", Json::array({"k"})}, {"takesKeys", false}}));
  EXPECT_EQ(std::system(("test -z \"$(grep -rl p-9f3c '" + data.path.string() + "')\"").c_str()), 0);

  // The run's copy goes; the answer still says the Secret Service could not be asked, as it may
  // hold a copy from an earlier run.
  unavailable(app.call("plugin:keychain|remove_item", Json{{"key", "k"}}));
  unavailable(app.call("plugin:keychain|get_item", Json{{"key", "k"}}));
  EXPECT_EQ(std::system(("test -z \"$(find '" + data.path.string() + "' -type f)\"").c_str()), 0);
}

}  // namespace
}  // namespace halvora::plugin_tests
