/*
 * Turns an update server's JSON into a Release, orders version strings and fills in endpoint
 * addresses. parse_release takes the package fields from the document itself or from its platform
 * entry. compare_versions reads both strings with parse, then compares the three numbers and after
 * them the pre-release identifiers. The architecture chosen at compile time feeds both
 * platform_target and the {{arch}} placeholder.
 */
#include "shell/plugins/updater/release.hpp"

#include <charconv>
#include <vector>

namespace halvora::shell::plugins::updater {
namespace {

#if defined(__x86_64__)
constexpr const char* arch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* arch = "aarch64";
#elif defined(__i386__)
constexpr const char* arch = "i686";
#else
constexpr const char* arch = "unknown";
#endif

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // empty: a release
};

bool numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<SemVer> parse(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  // Cut before the search for "-", so the hyphen in 1.2.3+a-b does not start a pre-release.
  if (auto plus = v.find('+'); plus != std::string_view::npos) v = v.substr(0, plus);  // build metadata
  std::string_view core = v, pre;
  if (auto dash = v.find('-'); dash != std::string_view::npos) {
    core = v.substr(0, dash);
    pre = v.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  SemVer out;
  std::uint64_t* parts[] = {&out.major, &out.minor, &out.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = core.find('.');
    auto piece = core.substr(0, dot);
    if (!numeric(piece)) return std::nullopt;
    // A part too large to hold is no version; read as 0 it would look older than any.
    if (std::from_chars(piece.data(), piece.data() + piece.size(), *parts[i]).ec != std::errc()) return std::nullopt;
    // 1.2 stops here for lack of a third part.
    if (i < 2 && dot == std::string_view::npos) return std::nullopt;
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  if (!core.empty()) return std::nullopt;
  while (!pre.empty()) {
    auto dot = pre.find('.');
    auto id = pre.substr(0, dot);
    // Refuses an empty identifier, as in 1.0.0-a..b.
    if (id.empty()) return std::nullopt;
    out.pre.emplace_back(id);
    pre = dot == std::string_view::npos ? std::string_view() : pre.substr(dot + 1);
  }
  return out;
}

int cmp(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

std::optional<std::string> optional_text(const Json& doc, const char* key) {
  if (doc.contains(key) && doc[key].is_string()) return doc[key].get<std::string>();
  return std::nullopt;
}

}  // namespace

std::string platform_target() { return std::string("linux-") + arch; }

Result<Release> parse_release(const Json& document, std::string_view target) {
  if (!document.is_object()) return make_error("the update manifest is not a JSON object");
  Release r;
  if (!document.contains("version") || !document["version"].is_string())
    return make_error("the update manifest has no version");
  r.version = document["version"].get<std::string>();
  // Kept without the "v", so a manifest's v1.4.0 is offered as 1.4.0.
  if (!r.version.empty() && (r.version.front() == 'v' || r.version.front() == 'V')) r.version.erase(0, 1);
  r.notes = optional_text(document, "notes");
  r.pub_date = optional_text(document, "pub_date");
  // Without "platforms" the url and signature come from the top level; with it only the target's
  // entry counts and top-level ones are ignored.
  const Json* entry = &document;
  if (document.contains("platforms")) {
    const Json& platforms = document["platforms"];
    if (!platforms.is_object() || !platforms.contains(std::string(target)))
      return make_error("the update manifest has no release for " + std::string(target));
    entry = &platforms[std::string(target)];
  }
  auto url = optional_text(*entry, "url");
  auto signature = optional_text(*entry, "signature");
  if (!url || url->empty()) return make_error("the update manifest has no package url");
  if (!signature || signature->empty()) return make_error("the update manifest has no signature");
  r.url = std::move(*url);
  r.signature = std::move(*signature);
  return r;
}

Result<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse(a), y = parse(b);
  if (!x) return make_error("invalid version " + std::string(a));
  if (!y) return make_error("invalid version " + std::string(b));
  if (int c = cmp(x->major, y->major)) return c;
  if (int c = cmp(x->minor, y->minor)) return c;
  if (int c = cmp(x->patch, y->patch)) return c;
  // A release ranks above its own pre-releases: 1.0.0 against 1.0.0-rc.1 gives 1. Two releases
  // with equal numbers give 0.
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i) {
    const auto &p = x->pre[i], &q = y->pre[i];
    // Two numbers compare by digit count, then digit by digit, so beta.9 comes before beta.10 (1
    // digit against 2) and no length can overflow. A number ranks below a text, and texts compare
    // by bytes.
    const bool pn = numeric(p), qn = numeric(q);
    int c;
    if (pn && qn)
      c = p.size() != q.size() ? cmp(p.size(), q.size()) : p.compare(q) < 0 ? -1 : p == q ? 0 : 1;
    else if (pn != qn)
      c = pn ? -1 : 1;
    else
      c = p < q ? -1 : p == q ? 0 : 1;
    if (c) return c;
  }
  // When all shared identifiers are equal the shorter list is lower: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return cmp(x->pre.size(), y->pre.size());
}

std::string endpoint_url(std::string_view endpoint, std::string_view current_version) {
  std::string out(endpoint);
  auto replace = [&out](std::string_view key, std::string_view value) {
    // The search resumes after the inserted value, so a value containing its own placeholder is
    // not expanded again and the loop ends.
    for (auto pos = out.find(key); pos != std::string::npos; pos = out.find(key, pos + value.size()))
      out.replace(pos, key.size(), value);
  };
  replace("{{current_version}}", current_version);
  // Here the target is the system alone, while platform_target joins system and architecture, as
  // in linux-x86_64.
  replace("{{target}}", "linux");
  replace("{{arch}}", arch);
  return out;
}

}  // namespace halvora::shell::plugins::updater
