// The updater against a loopback update server, with a signing key made in the test.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "loopback.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/test_host.hpp"
#include "shell/base64.hpp"
#include "shell/plugins/updater/minisign.hpp"
#include "shell/plugins/updater/release.hpp"
#include "shell/plugins/updater/updater.hpp"
#include "shell/plugins/updater/updater_plugin.hpp"

namespace halvora::plugin_tests {
namespace {

using test_support::plugin_list;
using test_support::plugin_options;
using test_support::read_file;
using test_support::TempDir;
using test_support::TestHost;

namespace fs = std::filesystem;
using shell::base64_encode;

// A minisign key pair, written the way the minisign tool writes its files.
struct SigningKey {
  // Random for each key and written into both the public key and every signature, so a signature
  // can name the key it claims to come from.
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};

  SigningKey() {
    // sodium_init returns 1 when the library is already set up, so making several keys in one
    // process is fine and only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(id.data(), id.size());
  }
  // Takes the length explicitly because the raw bytes may contain zeros, which would end a C
  // string early.
  std::string bytes(const unsigned char* p, std::size_t n) const {
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  // The second line encodes 2 + 8 + 32 = 42 bytes: the algorithm mark, the key id and the public
  // key.
  std::string public_file() const {
    return "untrusted comment: minisign public key\n" +
           base64_encode("Ed" + bytes(id.data(), 8) + bytes(pk.data(), 32)) + "\n";
  }
  // The whole file text is encoded once more, so the configured value is base64 around a text that
  // itself holds a base64 line.
  std::string configured_pubkey() const { return base64_encode(public_file()); }
  // Makes two signatures with the same secret key: one over the data or its digest, and a global
  // one over that signature and the trusted comment. The default version is the one most update
  // tests publish; an empty version leaves the field out of the comment.
  std::string sign(const std::string& data, bool prehash = true, const std::string& version = "0.2.0") const {
    unsigned char sig[crypto_sign_BYTES];
    if (prehash) {
      unsigned char digest[64];
      // An unkeyed 64-byte BLAKE2b digest; in this mode the digest is signed in place of the data.
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         nullptr, 0);
      crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk.data());
    } else {
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk.data());
    }
    // For "0.2.0" this gives the tab-separated fields timestamp:1700000000, file:halvora and
    // version:0.2.0.
    const std::string comment =
        "timestamp:1700000000\tfile:halvora" + (version.empty() ? std::string() : "\tversion:" + version);
    // Joins the 64 raw signature bytes and the comment without the "trusted comment: " label.
    // Binding them together means that neither can be exchanged on its own.
    const std::string global_message = bytes(sig, sizeof sig) + comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), sk.data());
    // The mark "ED" says that the digest was signed, "Ed" that the data itself was. With the key
    // id and the signature the encoded line holds 2 + 8 + 64 = 74 bytes.
    const std::string file =
        "untrusted comment: signature from minisign secret key\n" +
        base64_encode(std::string(prehash ? "ED" : "Ed") + bytes(id.data(), 8) + bytes(sig, sizeof sig)) +
        "\ntrusted comment: " + comment + "\n" + base64_encode(bytes(global, sizeof global)) + "\n";
    return base64_encode(file);
  }
};

// A successful verify yields the trusted comment, which names_version then searches for the
// release version. The cases before that change one thing at a time, so that each refusal has a
// single cause.
TEST(Minisign, VerifiesTheExactBytesWithTheRightKeyOnly) {
  namespace ms = shell::plugins::minisign;
  SigningKey key, other;
  const std::string data = "release package bytes";
  auto pk = ms::parse_public_key(key.configured_pubkey());
  ASSERT_TRUE(pk) << pk.message();
  EXPECT_TRUE(ms::verify(data, key.sign(data), *pk));
  EXPECT_TRUE(ms::verify(data, key.sign(data, false), *pk));  // legacy, not prehashed
  EXPECT_TRUE(ms::parse_public_key(key.public_file()));       // the file text itself

  EXPECT_FALSE(ms::verify(data + "x", key.sign(data), *pk));
  // Here both the key id and the key differ; the next case leaves only the key different, so
  // matching the id alone cannot pass.
  EXPECT_FALSE(ms::verify(data, other.sign(data), *pk));
  SigningKey same_id = other;
  same_id.id = key.id;  // claims the right key id, signed with another key
  EXPECT_FALSE(ms::verify(data, same_id.sign(data), *pk));

  // An altered trusted comment breaks the global signature.
  auto text = *shell::base64_decode(key.sign(data));
  // Both texts are 20 characters long and only the last digit changes. The signature over the data
  // still matches, so the refusal has to come from the global one.
  text.replace(text.find("timestamp:1700000000"), 20, "timestamp:1700000001");
  EXPECT_FALSE(ms::verify(data, base64_encode(text), *pk));
  EXPECT_FALSE(ms::verify(data, "bm90IGEgc2lnbmF0dXJl", *pk));
  EXPECT_FALSE(ms::parse_public_key("not a key"));

  auto comment = ms::verify(data, key.sign(data, true, "v1.2.3"), *pk);
  ASSERT_TRUE(comment);
  // The signed "v1.2.3" counts as "1.2.3", so a leading v makes no difference.
  EXPECT_TRUE(ms::names_version(*comment, "1.2.3"));
  // The whole version must match: "1.2.3" is only the beginning of "1.2.30".
  EXPECT_FALSE(ms::names_version(*comment, "1.2.30"));
  // A version inside the file name does not count; it needs its own version field.
  EXPECT_FALSE(ms::names_version("timestamp:1\tfile:halvora_1.2.3", "1.2.3"));
}

TEST(Release, VersionsAndManifestForms) {
  namespace up = shell::plugins::updater;
  // The expected cmp is 1, 0 or -1 for a newer than, equal to or older than b. Numbers compare by
  // value, not as text, so 0.1.10 is above 0.1.9 and beta.2 below beta.11. A pre-release comes
  // before its release, and build data after a plus sign is ignored.
  struct Row {
    const char *a, *b;
    int cmp;
  } rows[] = {{"0.2.0", "0.1.9", 1},       {"v0.1.9", "0.1.9", 0},
              {"0.1.10", "0.1.9", 1},      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
              {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0+build", "1.0.0", 0},
              {"0.1.9", "1.0.0", -1}};
  for (const auto& r : rows) EXPECT_EQ(*up::compare_versions(r.a, r.b), r.cmp) << r.a << " vs " << r.b;
  EXPECT_FALSE(up::compare_versions("1.x", "1.0.0"));
  // The first number is 2 to the power of 64, one more than an unsigned 64-bit integer holds. It
  // must be rejected, not wrapped round to 0.
  EXPECT_FALSE(up::compare_versions("18446744073709551616.0.0", "1.0.0"));

  // The flat form has url and signature at the top level. The leading v is removed from the
  // version.
  auto dynamic =
      up::parse_release(Json{{"version", "v0.2.0"}, {"url", "https://u/p"}, {"signature", "s"}}, "linux-x86_64");
  ASSERT_TRUE(dynamic);
  EXPECT_EQ(dynamic->version, "0.2.0");
  // The other form lists packages by platform, and the entry for the requested target is chosen.
  auto fixed = up::parse_release(Json{{"version", "0.2.0"},
                                      {"notes", "n"},
                                      {"platforms", {{"linux-x86_64", {{"url", "https://u/l"}, {"signature", "s"}}}}}},
                                 "linux-x86_64");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->url, "https://u/l");
  EXPECT_EQ(*fixed->notes, "n");
  // A release without an entry for this platform is a failure, not a package for another system.
  EXPECT_FALSE(up::parse_release(
      Json{{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", {{"url", "u"}, {"signature", "s"}}}}}},
      "linux-x86_64"));
  // A package address without a signature is not accepted.
  EXPECT_FALSE(up::parse_release(Json{{"version", "0.2.0"}, {"url", "https://u/p"}}, "linux-x86_64"));
  // "linux-" is six characters long, so substr(6) leaves the architecture: "linux-x86_64" gives
  // "x86_64".
  EXPECT_EQ(up::endpoint_url("https://h/api/update?v={{current_version}}&t={{target}}-{{arch}}", "0.1.9"),
            "https://h/api/update?v=0.1.9&t=linux-" + up::platform_target().substr(6));
}

TEST(UpdaterSettingsFile, EachKeyGivenReplacesTheBuiltInValue) {
  namespace up = shell::plugins::updater;
  // Every row starts from these values, so an expected value equal to one of them means the file
  // left that setting alone.
  const Json built_in = {
      {"endpoints", {"https://built.in/api/update"}}, {"pubkey", "BUILTIN"}, {"downloadPage", "https://built.in/download"}};
  struct Row {
    const char* file;
    std::vector<std::string> endpoints;
    std::string pubkey;
    const char* error;  // empty: applies
    // Rows that do not name another page expect the built-in one. An empty downloadPage in the
    // file is valid and clears it.
    std::string download_page = "https://built.in/download";
  } rows[] = {
      {R"({"pubkey": "MINE"})", {"https://built.in/api/update"}, "MINE", ""},
      {R"({"downloadPage": "https://mine/get"})", {"https://built.in/api/update"}, "BUILTIN", "", "https://mine/get"},
      {R"({"downloadPage": ""})", {"https://built.in/api/update"}, "BUILTIN", "", ""},
      {R"({"downloadPage": "file:///etc/passwd"})",
       {"https://built.in/api/update"},
       "BUILTIN",
       "\"downloadPage\" is not a web address"},
      {R"({"downloadPage": 1})", {"https://built.in/api/update"}, "BUILTIN", "\"downloadPage\" is not a web address"},
      {R"({"endpoints": ["https://a/u", "https://b/u"]})", {"https://a/u", "https://b/u"}, "BUILTIN", ""},
      {R"({"endpoints": []})", {}, "BUILTIN", ""},
      {R"({})", {"https://built.in/api/update"}, "BUILTIN", ""},
      // A bad file changes nothing, not even the keys that read well.
      {R"({"pubkey": "MINE", "endpoints": "https://a/u"})",
       {"https://built.in/api/update"},
       "BUILTIN",
       "\"endpoints\" is not a list of addresses"},
      {R"({"endpoints": [""]})",
       {"https://built.in/api/update"},
       "BUILTIN",
       "\"endpoints\" is not a list of addresses"},
      {R"({"pubkey": 7})", {"https://built.in/api/update"}, "BUILTIN", "\"pubkey\" is not a text"},
      {R"({"pubkey": "A", "pubkey": "B"})",
       {"https://built.in/api/update"},
       "BUILTIN",
       "duplicate field `pubkey` at line 1 column 24"},
      {R"(["https://a/u"])", {"https://built.in/api/update"}, "BUILTIN", "it is not a JSON object"},
  };
  for (const auto& row : rows) {
    // Built anew for each row, because apply_settings_file changes the settings in place.
    auto settings = up::settings_from_config(built_in, "0.1.9");
    auto applied = up::apply_settings_file(settings, row.file);
    // Success is compared as an empty text. In the row with the repeated key, column 24 is the
    // closing quote of the second "pubkey": the first 16 characters come before it and the key
    // with its quotes takes 8.
    EXPECT_EQ(applied ? "" : applied.message(), row.error) << row.file;
    EXPECT_EQ(settings.endpoints, row.endpoints) << row.file;
    EXPECT_EQ(settings.pubkey, row.pubkey) << row.file;
    EXPECT_EQ(settings.download_page, row.download_page) << row.file;
  }
}

// Gives each test its own server, key and pair of folders: publish fills the served folder,
// app_with starts a host that updates target. The order of the members matters, since server is
// built from served.path and target from install; in the reverse order of destruction the server
// is stopped before its folder goes.
class UpdaterTest : public ::testing::Test {
 protected:
  TempDir served;
  TempDir install;
  LoopbackServer server{"updater_server.py", {served.path}};
  SigningKey key;
  const std::string old_program = "#!/bin/sh\necho old\n";
  // The filler makes the package more than 200,000 bytes long; the progress events must add up to
  // exactly this size.
  const std::string new_program = "#!/bin/sh\necho new version\n" + std::string(200000, '#') + "\n";
  std::string target = install / "halvora";

  void SetUp() override {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // its mode is set. The mode 0750 is checked again after an install.
    std::ofstream(target, std::ios::binary) << old_program;
    ::chmod(target.c_str(), 0750);
  }
  // Replaces the package and the manifest, so one test can publish repeatedly. The signature is
  // passed in and not computed here, which lets a test serve one that does not fit the package or
  // the version.
  void publish(const std::string& version, const std::string& package, const std::string& signature) {
    std::ofstream(served / "halvora-new", std::ios::binary) << package;
    // The entry is keyed by the platform of the running test, so the updater finds it on whichever
    // architecture the test runs.
    Json manifest = {{"version", version},
                     {"notes", "Faster answers"},
                     {"pub_date", "2026-12-01T00:00:00Z"},
                     {"platforms",
                      {{shell::plugins::updater::platform_target(),
                        {{"url", server.url("/halvora-new")}, {"signature", signature}}}}}};
    std::ofstream(served / "manifest.json") << manifest.dump();
  }
  // Each call makes a new host with no earlier check or download. Without an endpoint the list is
  // empty, which is a valid configuration. Restarting is turned off so that the test process
  // survives an install.
  std::unique_ptr<TestHost> app_with(const std::string& pubkey, bool endpoint = true, const std::string& download_page = "") {
    Json endpoints = endpoint ? Json::array({server.url("/api/update?current={{current_version}}")}) : Json::array();
    auto app = std::make_unique<TestHost>(
        plugin_options(plugin_list(shell::plugins::make_updater_plugin({target, /*restart_after_install=*/false})),
                       Json{{"updater", {{"endpoints", endpoints}, {"pubkey", pubkey}, {"downloadPage", download_page}}}}));
    // Listening starts before any command is called, so the first progress event is not missed.
    app->listen("main", "updater://download-progress");
    return app;
  }
  // A result of 1 means that the program is alone in its folder and no partial or temporary file
  // was left beside it.
  std::size_t files_in_install_dir() {
    return std::distance(fs::directory_iterator(install.path), fs::directory_iterator());
  }
};

TEST_F(UpdaterTest, TheOfferNamesTheConfiguredDownloadPage) {
  publish("0.2.0", new_program, key.sign(new_program));
  // The manifest carries no download page, so the value can only come from the configuration. The
  // temporary host lives until the end of this statement, long enough for the call.
  auto check = app_with(key.configured_pubkey(), true, "https://example.test/download")->call("plugin:updater|check");
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.value["downloadPage"], "https://example.test/download");
}

TEST_F(UpdaterTest, SignedPackageIsInstalledOverTheProgramWithProgress) {
  publish("0.2.0", new_program, key.sign(new_program));
  auto app = app_with(key.configured_pubkey());
  auto check = app->call("plugin:updater|check");
  ASSERT_TRUE(check.ok) << check.error;
  // The manifest's pub_date and notes come back as date and body, and the empty configured page is
  // reported as null.
  EXPECT_EQ(check.value, (Json{{"version", "0.2.0"},
                               {"currentVersion", "0.1.9"},
                               {"date", "2026-12-01T00:00:00Z"},
                               {"body", "Faster answers"},
                               {"downloadPage", nullptr}}));
  auto installed = app->call("plugin:updater|download_and_install");
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(read_file(target), new_program);
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0750u);  // the program keeps its mode
  EXPECT_EQ(files_in_install_dir(), 1u);

  auto events = app->delivered("main", "updater://download-progress");
  // The least possible sequence is Started, one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", new_program.size()}}}}));
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
  std::size_t total = 0;
  // Skips the first and last events: with five events it visits 1, 2 and 3. Writing i + 1 < size
  // avoids subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    total += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(total, new_program.size());
}

TEST_F(UpdaterTest, RefusedPackagesWriteNothing) {
  SigningKey other;
  // The manifest names 0.2.0 in every row, so what varies is the package, the signature or the
  // configured key. The replayed package has a valid signature over its own bytes, but that
  // signature names 0.1.5.
  struct Row {
    const char* name;
    std::string served_package;
    std::string signature;
    std::string pubkey;
    std::string error_start;
  } rows[] = {
      {"tampered", new_program + "evil", key.sign(new_program), key.configured_pubkey(),
       "Failed to verify update: Signature verification failed"},
      {"wrong key", new_program, other.sign(new_program), key.configured_pubkey(),
       "Failed to verify update: Signature verification failed"},
      {"older package replayed as newer", old_program, key.sign(old_program, true, "0.1.5"), key.configured_pubkey(),
       "Failed to verify update: the signature does not name version 0.2.0"},
      {"signature naming no version", new_program, key.sign(new_program, true, ""), key.configured_pubkey(),
       "Failed to verify update: the signature does not name version 0.2.0"},
      {"no key configured", new_program, key.sign(new_program), "",
       "Failed to check for updates: no update signing key is configured"},
  };
  for (const auto& row : rows) {
    publish("0.2.0", row.served_package, row.signature);
    // A new host for each row, so the later install call can find only what this row's download
    // left behind.
    auto app = app_with(row.pubkey);
    auto r = app->call("plugin:updater|download_and_install");
    EXPECT_FALSE(r.ok) << row.name;
    // rfind from position 0 returns 0 only when the error begins with the expected text; further
    // detail may follow it.
    EXPECT_EQ(r.error.rfind(row.error_start, 0), 0u) << row.name << ": " << r.error;
    EXPECT_EQ(read_file(target), old_program) << row.name;
    EXPECT_EQ(files_in_install_dir(), 1u) << row.name;
    // Nothing verified is kept for a later install either.
    EXPECT_EQ(app->call("plugin:updater|install").error, "No update has been downloaded") << row.name;
    EXPECT_EQ(read_file(target), old_program) << row.name;
  }
}

TEST_F(UpdaterTest, NoEndpointOrNoNewerReleaseMeansNoUpdate) {
  publish("0.1.9", new_program, key.sign(new_program));
  // The release has the same version as the running program, 0.1.9, and so is not an update.
  EXPECT_TRUE(app_with(key.configured_pubkey())->call("plugin:updater|check").value.is_null());
  // With no endpoint even an empty key is no error. With an endpoint the same empty key makes the
  // check fail, as the last row of the previous test shows.
  EXPECT_TRUE(app_with("", /*endpoint=*/false)->call("plugin:updater|check").value.is_null());
  fs::remove(served / "manifest.json");  // the server answers 204
  auto app = app_with(key.configured_pubkey());
  EXPECT_TRUE(app->call("plugin:updater|check").value.is_null());
  // A download after an empty check reports an error of its own, whereas the check itself succeeds
  // with null.
  EXPECT_EQ(app->call("plugin:updater|download").error, "No update is available");
  EXPECT_EQ(read_file(target), old_program);
}

TEST_F(UpdaterTest, DownloadThenInstallAndAnUnwritableTarget) {
  // The version has to be passed to sign as well, since its default of 0.2.0 would not match the
  // manifest.
  publish("0.3.0", new_program, key.sign(new_program, true, "0.3.0"));
  auto app = app_with(key.configured_pubkey());
  // The verified package has to be kept by the host between the two commands, so both go to the
  // same app.
  ASSERT_TRUE(app->call("plugin:updater|download").ok);
  EXPECT_EQ(read_file(target), old_program);  // downloaded and verified, not installed yet
  ASSERT_TRUE(app->call("plugin:updater|install").ok);
  EXPECT_EQ(read_file(target), new_program);

  // The release published above is still served, and only the target differs: its folder does not
  // exist. The failure therefore comes at the install step, after the package was fetched and
  // verified.
  auto nowhere = std::make_unique<TestHost>(plugin_options(
      plugin_list(shell::plugins::make_updater_plugin({install / "missing-dir/halvora", false})),
      Json{{"updater",
            {{"endpoints", Json::array({server.url("/api/update")})}, {"pubkey", key.configured_pubkey()}}}}));
  auto r = nowhere->call("plugin:updater|download_and_install");
  EXPECT_FALSE(r.ok);
  // The slash binds tighter than the plus, so the missing folder's path is built first and then
  // joined to the message. The error must name that folder.
  EXPECT_EQ(r.error.rfind("Failed to install update: cannot write to " + install / "missing-dir", 0), 0u) << r.error;
}

}  // namespace
}  // namespace halvora::plugin_tests
