#pragma once
// The program's one curl layer: owners for libcurl's handles, the transfer options
// every request shares (what may be followed, what is verified) and the reading of
// an answer's head across interim answers and followed redirects. Used by the
// hosted-service client, the HTTP plugin and the updater; each adds only what is
// its own (bodies, time limits, streaming).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace halvora::shell::net {

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* s) const { curl_free(s); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlFree>;  // text that libcurl allocated

// Start libcurl once per process (thread-safe) before making the handle; null when
// libcurl cannot make one.
EasyHandle new_easy();
MultiHandle new_multi();

// The options every transfer shares: http and https only, also for redirects (a
// redirect to file:// or any other scheme fails the transfer), up to
// `max_redirects` followed, the peer's certificate and host name verified, no
// signals (transfers run on many threads). A connect limit of 0 keeps curl's own.
inline constexpr long max_redirects = 10;
void apply_shared_options(CURL* easy, std::chrono::milliseconds connect_timeout);

// Request header lines in the order added; the list is freed with its owner.
class HeaderLines {
 public:
  // "Name: value"; an empty or blank value goes as "Name;" ("Name:" alone would tell
  // curl to leave the header out).
  void add(std::string_view name, std::string_view value);
  // Keeps curl from sending a header of its own, such as "Expect" or "Content-Type".
  void suppress(std::string_view name);
  curl_slist* get() const { return list_.get(); }

 private:
  void append(const std::string& line);
  struct Free {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };
  std::unique_ptr<curl_slist, Free> list_;
};

// Whether curl follows an answer with `status` on its own: every 3xx that names a
// Location (curl does not single out 300, 304 or the unassigned codes).
bool is_followed_redirect(long status, bool has_location);

// Reads the header lines that curl's header callback hands over, one at a time,
// and tells when the head of the final answer (the one whose body follows) is in:
// interim 1xx answers (except 101) and redirects that curl follows are skipped.
class HeadReader {
 public:
  // `follows`: whether curl follows redirects; when not, a redirect is the final answer.
  explicit HeadReader(bool follows = true) : follows_(follows) {}
  // Answers true for the blank line that ends the final answer's head. Lines after
  // it (trailers) are ignored.
  bool feed(std::string_view line);
  bool done() const { return done_; }
  // The answer whose head is being read or was read last.
  long status() const { return status_; }
  const std::string& reason() const { return reason_; }
  // Names lowercased, values trimmed, folded lines joined, in arrival order.
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  std::vector<std::pair<std::string, std::string>> take_headers() { return std::move(headers_); }
  // The first value of a header (name in lower case), empty when absent.
  std::string header(std::string_view name) const;

 private:
  bool follows_ = true;
  bool done_ = false;
  bool location_ = false;
  long status_ = 0;
  std::string reason_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace halvora::shell::net
