#include "shell/net/curl.hpp"

#include <sys/socket.h>

#include <cctype>
#include <limits>
#include <mutex>

namespace halvora::shell::net {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The program starts web processes at any time (a page that died is loaded again): a connection
// they inherited would stay open in them after the program dropped it, and its server would go
// on with a request no one reads.
curl_socket_t open_socket_closed_on_exec(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

EasyHandle new_easy() {
  global_init();
  return EasyHandle(curl_easy_init());
}

MultiHandle new_multi() {
  global_init();
  return MultiHandle(curl_multi_init());
}

void apply_shared_options(CURL* e, std::chrono::milliseconds connect_timeout) {
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &open_socket_closed_on_exec);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (connect_timeout.count() > 0)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
}

void HeaderLines::append(const std::string& line) {
  // On failure curl answers null and leaves the list as it was.
  if (curl_slist* head = curl_slist_append(list_.get(), line.c_str())) {
    (void)list_.release();
    list_.reset(head);
  }
}

void HeaderLines::add(std::string_view name, std::string_view value) {
  // curl also leaves out a header whose value is only blanks; on the wire such a value
  // reads as empty anyway, so it goes as an empty one.
  const bool blank = value.find_first_not_of(" \t") == std::string_view::npos;
  append(blank ? std::string(name) + ";" : std::string(name) + ": " + std::string(value));
}

void HeaderLines::suppress(std::string_view name) { append(std::string(name) + ":"); }

bool is_followed_redirect(long status, bool has_location) { return status >= 300 && status < 400 && has_location; }

bool HeadReader::feed(std::string_view line) {
  if (done_) return false;
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer: after an interim one or a redirect.
    headers_.clear();
    location_ = false;
    reason_.clear();
    status_ = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = line.substr(sp + 1);
      auto sp2 = rest.find(' ');
      for (char c : trim(rest.substr(0, sp2))) {
        if (c < '0' || c > '9') continue;
        // A status too long to hold is no status at all.
        if (status_ > (std::numeric_limits<long>::max() - 9) / 10) {
          status_ = 0;
          break;
        }
        status_ = status_ * 10 + (c - '0');
      }
      if (sp2 != std::string_view::npos) reason_ = std::string(trim(rest.substr(sp2 + 1)));
    }
    return false;
  }
  if (trim(line).empty()) {
    if (status_ >= 100 && status_ < 200 && status_ != 101) return false;
    if (follows_ && is_followed_redirect(status_, location_)) return false;
    done_ = true;
    return true;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
    headers_.back().second += " " + std::string(trim(line));
    return false;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string name = lower(trim(line.substr(0, colon)));
  if (name == "location") location_ = true;
  headers_.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
  return false;
}

std::string HeadReader::header(std::string_view name) const {
  for (const auto& [n, v] : headers_)
    if (n == name) return v;
  return {};
}

}  // namespace halvora::shell::net
