/*
 * Finds, fetches and installs a new version of the program. Settings come from the configuration,
 * and a settings file may then override them; a file that cannot be used is recorded in the
 * settings and makes check and download refuse. check asks the endpoints in order for a newer
 * release, download fetches that release's package into memory and verifies its signature, and
 * install swaps the package in for the program file. Both network steps go through http_get, whose
 * collect callback gathers the body.
 */
#include "shell/plugins/updater/updater.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/json_strict.hpp"
#include "shell/net/curl.hpp"
#include "shell/plugins/updater/minisign.hpp"
#include "shell/unique_fd.hpp"

namespace halvora::shell::plugins::updater {

namespace fs = std::filesystem;

namespace {

// State of one transfer, shared by http_get and collect. It lives on http_get's stack, which is
// enough because the transfer runs to its end inside that call.
struct Get {
  const DownloadEvents* events = nullptr;
  std::size_t limit = 0;
  std::string body;
  bool started = false;
  bool too_large = false;
  CURL* easy = nullptr;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* g = static_cast<Get*>(user);
  const size_t n = size * count;
  // Reported with the first body bytes, when the headers have been read and the length is known. A
  // length of -1 means the server gave none and is passed on as no value.
  if (g->events && !g->started) {
    g->started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(g->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (g->events->started)
      g->events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
  // Tested before appending, so the body never grows past the limit, even when the server
  // announced no length or a false one.
  if (g->body.size() + n > g->limit) {
    g->too_large = true;
    return 0;  // aborts the transfer
  }
  g->body.append(data, n);
  if (g->events && g->events->progress) g->events->progress(n);
  return n;
}

// One GET with redirects over http(s); answers the status and the body.
Result<std::pair<long, std::string>> http_get(const std::string& url, const char* accept,
                                              std::chrono::milliseconds connect_timeout, std::size_t limit,
                                              const DownloadEvents* events) {
  net::EasyHandle easy = net::new_easy();
  if (!easy) return make_error("cannot create a transfer");
  Get get;
  get.events = events;
  get.limit = limit;
  get.easy = easy.get();
  // Starts zeroed, so an empty buffer after a failure means curl left no detail and the general
  // text for the code is used.
  char errbuf[CURL_ERROR_SIZE] = {};
  net::HeaderLines headers;
  headers.add("Accept", accept);
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  net::apply_shared_options(e, connect_timeout);
  // A server that stops sending ends the transfer instead of holding the updater's thread.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit above: less than one byte per second over 60 seconds ends the
  // transfer.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  // An HTTP error status does not fail the transfer; callers get it and decide. check goes on to
  // the next endpoint, download gives up.
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 0L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Halvora-updater");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &get);
  const CURLcode code = curl_easy_perform(e);
  if (events && !get.started && code == CURLE_OK) {
    get.started = true;  // an empty body still starts and finishes
    curl_off_t length = -1;
    curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (events->started)
      events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
  // Tested before the curl code, because the abort in collect also ends as a write error and would
  // hide the real cause. The shift turns bytes into MiB: 1048576 becomes 1.
  if (get.too_large) return make_error("the download is larger than " + std::to_string(limit >> 20) + " MiB");
  if (code != CURLE_OK) return make_error(errbuf[0] ? errbuf : curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  return std::make_pair(status, std::move(get.body));
}

}  // namespace

// Lenient, unlike apply_settings_file: values of the wrong type and empty endpoints are skipped
// without an error, and the defaults stay.
Settings settings_from_config(const Json& config, std::string current_version) {
  Settings s;
  s.current_version = std::move(current_version);
  if (!config.is_object()) return s;
  if (config.contains("endpoints") && config["endpoints"].is_array())
    for (const auto& e : config["endpoints"])
      if (e.is_string() && !e.get<std::string>().empty()) s.endpoints.push_back(e.get<std::string>());
  if (config.contains("pubkey") && config["pubkey"].is_string()) s.pubkey = config["pubkey"].get<std::string>();
  if (config.contains("downloadPage") && config["downloadPage"].is_string())
    s.download_page = config["downloadPage"].get<std::string>();
  return s;
}

// Reads everything into locals first and assigns only at the end, so an invalid file changes
// nothing. A key that is absent keeps the configured value, while one that is present replaces it
// even when empty: an empty "endpoints" list turns checking off.
Status apply_settings_file(Settings& settings, std::string_view file_text) {
  auto parsed = parse_strict_json(file_text);
  if (!parsed) return parsed.error();
  const Json& doc = *parsed;
  if (!doc.is_object()) return make_error("it is not a JSON object");
  std::optional<std::vector<std::string>> endpoints;
  if (auto it = doc.find("endpoints"); it != doc.end()) {
    if (!it->is_array()) return make_error("\"endpoints\" is not a list of addresses");
    endpoints.emplace();
    for (const auto& e : *it) {
      if (!e.is_string() || e.get<std::string>().empty()) return make_error("\"endpoints\" is not a list of addresses");
      endpoints->push_back(e.get<std::string>());
    }
  }
  std::optional<std::string> pubkey;
  if (auto it = doc.find("pubkey"); it != doc.end()) {
    if (!it->is_string()) return make_error("\"pubkey\" is not a text");
    pubkey = it->get<std::string>();
  }
  std::optional<std::string> download_page;
  if (auto it = doc.find("downloadPage"); it != doc.end()) {
    // Opened in the user's browser: only a web address, or "" for none.
    const auto is_web = [](const std::string& t) { return t.rfind("https://", 0) == 0 || t.rfind("http://", 0) == 0; };
    if (!it->is_string() || (!it->get<std::string>().empty() && !is_web(it->get<std::string>())))
      return make_error("\"downloadPage\" is not a web address");
    download_page = it->get<std::string>();
  }
  if (endpoints) settings.endpoints = std::move(*endpoints);
  if (pubkey) settings.pubkey = std::move(*pubkey);
  if (download_page) settings.download_page = std::move(*download_page);
  return ok();
}

// Having no settings file is normal and leaves the settings alone. Any failure goes into
// settings.unusable instead of being returned, so it surfaces at the next check or download rather
// than falling back to the configured endpoints and key.
void load_settings_file(Settings& settings, const fs::path& dir) {
  if (dir.empty()) return;
  const fs::path path = dir / settings_file_name;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    // exists clears ec for a file that is merely absent, so an error here means that the lookup
    // itself failed, for instance on a directory without access.
    if (ec) settings.unusable = "cannot read " + path.string() + ": " + ec.message();
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    settings.unusable = "cannot read " + path.string();
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (auto s = apply_settings_file(settings, text.str()); !s)
    settings.unusable = "the settings file " + path.string() + " is invalid: " + s.message();
}

// Inside an AppImage, /proc/self/exe points into the mounted image, not at the file the user
// started; APPIMAGE names that file. A relative value is ignored, as it would depend on the
// working directory.
Result<fs::path> running_program() {
  if (const char* image = std::getenv("APPIMAGE"); image && *image && fs::path(image).is_absolute())
    return fs::path(image);
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot find the program file: " + ec.message());
  return path;
}

// An empty optional means there is nothing to install; an error means the question could not be
// answered.
Result<std::optional<Release>> Updater::check() const {
  if (settings_.unusable) return make_error("Failed to check for updates: " + *settings_.unusable);
  if (settings_.endpoints.empty()) return std::optional<Release>{};
  if (settings_.pubkey.empty()) return make_error("Failed to check for updates: no update signing key is configured");
  // The key is not used for the check itself, but a bad one is reported now instead of after an
  // update has been offered.
  if (auto key = minisign::parse_public_key(settings_.pubkey); !key)
    return make_error("Failed to check for updates: " + key.message());
  std::string last_error = "no update endpoint answered";
  for (const auto& endpoint : settings_.endpoints) {
    auto got = http_get(endpoint_url(endpoint, settings_.current_version), "application/json",
                        settings_.connect_timeout, 1 << 20, nullptr);
    if (!got) {
      last_error = got.message();
      // Transport failures, bad statuses and unreadable JSON move on to the next endpoint; only
      // the latest reason is kept for the final error.
      continue;
    }
    const auto& [status, body] = *got;
    // 204 is a full answer, "no update", so later endpoints are not asked.
    if (status == 204) return std::optional<Release>{};
    if (status < 200 || status >= 300) {
      last_error = "the update server answered " + std::to_string(status);
      continue;
    }
    auto doc = Json::parse(body, nullptr, false);
    if (doc.is_discarded()) {
      last_error = "the update manifest is not valid JSON";
      continue;
    }
    auto release = parse_release(doc, platform_target());
    // Once an endpoint has answered with valid JSON its word is final: a manifest with missing
    // fields or an unreadable version ends the check.
    if (!release) return make_error("Failed to check for updates: " + release.message());
    auto newer = compare_versions(release->version, settings_.current_version);
    if (!newer) return make_error("Failed to check for updates: " + newer.message());
    // The same or an older version is no update: 1.4.0 offered to 1.4.0 compares as 0.
    if (*newer <= 0) return std::optional<Release>{};
    return std::optional<Release>(std::move(*release));
  }
  return make_error("Failed to check for updates: " + last_error);
}

Result<std::string> Updater::download(const Release& release, const DownloadEvents& events) const {
  if (settings_.unusable) return make_error("Failed to download update: " + *settings_.unusable);
  if (settings_.pubkey.empty()) return make_error("Failed to download update: no update signing key is configured");
  auto key = minisign::parse_public_key(settings_.pubkey);
  if (!key) return make_error("Failed to download update: " + key.message());
  auto got = http_get(release.url, "application/octet-stream", settings_.connect_timeout, settings_.max_package_bytes,
                      &events);
  if (!got) return make_error("Failed to download update: " + got.message());
  auto& [status, body] = *got;
  if (status < 200 || status >= 300)
    return make_error("Failed to download update: the server answered " + std::to_string(status));
  // Tells only that the bytes have arrived; the signature is checked afterwards and can still
  // refuse the package.
  if (events.finished) events.finished();
  auto trusted = minisign::verify(body, release.signature, *key);
  if (!trusted) return make_error("Failed to verify update: " + trusted.message());
  // The signature must vouch for the version offered, or an older signed package
  // could be replayed under a newer version.
  if (!minisign::names_version(*trusted, release.version))
    return make_error("Failed to verify update: the signature does not name version " + release.version);
  // body is a reference into got, so without the explicit move the whole package would be copied.
  return std::move(body);
}

// Writes a temporary file next to the program and renames it over the old one, so the path holds
// either the complete old program or the complete new one. It installs the bytes as given; the
// signature check belongs to download.
Status Updater::install(const std::string& package) const {
  const fs::path target = settings_.install_path;
  if (target.empty()) return make_error("Failed to install update: the program file is unknown");
  const fs::path dir = target.parent_path();
  // Creating the temporary file and renaming it both need write access to the directory, not to
  // the program file.
  if (::access(dir.c_str(), W_OK) != 0)
    return make_error("Failed to install update: cannot write to " + dir.string() + ": " + std::strerror(errno));

  // Used when there is no old file to copy the mode from; otherwise the mask keeps the permission
  // bits and drops the file type.
  mode_t mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // In the same directory because rename cannot cross file systems. mkstemp replaces the X's in
  // place, so tmp then holds the real name.
  std::string tmp = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  UniqueFd fd(::mkstemp(tmp.data()));
  if (!fd)
    return make_error("Failed to install update: cannot create a file in " + dir.string() + ": " +
                      std::strerror(errno));
  auto fail = [&](const std::string& what, int err = errno) {
    // The text is taken before unlink, which may change errno.
    const std::string cause = std::strerror(err);
    ::unlink(tmp.c_str());
    return make_error("Failed to install update: " + what + ": " + cause);
  };
  if (int err = write_all(fd.get(), package)) return fail("cannot write the new program", err);
  // mkstemp creates the file readable and writable by its owner only, so the mode must be set
  // before the rename or the program could not be started.
  if (::fchmod(fd.get(), mode) != 0) return fail("cannot set the new program's mode");
  // Flushed before the rename, or a crash could leave the program's name on a file whose contents
  // never reached the disk.
  if (::fsync(fd.get()) != 0) return fail("cannot flush the new program");
  if (!fd.close()) return fail("cannot write the new program");
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("cannot replace " + target.string());
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Makes the rename itself durable. A failure here is ignored, as the new program is already in
  // place.
  if (dir_fd) ::fsync(dir_fd.get());
  return ok();
}

}  // namespace halvora::shell::plugins::updater
