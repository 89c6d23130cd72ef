/*
 * Runs one HTTP request on libcurl and reports how far it got. `perform` checks the URL and header
 * values, sets up an easy handle and lets `run_transfer` drive it; meanwhile libcurl calls
 * on_header, on_write and on_progress on the same thread, and these share one Exchange. The
 * response head decides whether body pieces go to the caller's handler or collect in memory up to
 * a limit. Afterwards `perform` turns the curl code and the Exchange's flags into the outcome.
 */
#include "api/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "api/cancel.hpp"
#include "api/idle_watch.hpp"
#include "shell/net/curl.hpp"

namespace halvora::api {

namespace {

namespace net = shell::net;
using UrlPart = net::CurlText;

// Characters are taken as unsigned because tolower is undefined for negative values, which bytes
// above 0x7F can be as plain char.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Null when the part is absent. Otherwise the returned handle owns the text, which libcurl has
// allocated.
UrlPart url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK) return nullptr;
  return UrlPart(out);
}

// The state of one transfer. It lives on the stack of `perform`, and the callbacks reach it by raw
// pointer, so it must stay in place until `run_transfer` returns.
struct Exchange {
  const HttpRequest* request = nullptr;
  const HeadHandler* on_head = nullptr;
  const PieceHandler* on_piece = nullptr;
  CURL* easy = nullptr;
  bool head_seen = false;
  bool streaming = false;
  bool success = false;
  net::HeadReader head;
  long status = 0;
  std::string content_type;
  std::string body;
  // These flags record why a callback stopped the transfer, which the curl code alone does not
  // tell.
  bool body_cut = false;
  bool too_large = false;
  bool piece_refused = false;
  IdleWatch idle{std::chrono::milliseconds(0), IdleWatch::Clock::now()};
  bool idle_expired = false;

  void touch() { idle.received(IdleWatch::Clock::now()); }

  // Takes effect once, however many of on_header, on_write and `perform` call it, so the head
  // handler is asked a single time. Without a head handler the body is collected.
  void see_head() {
    if (head_seen) return;
    head_seen = true;
    content_type = head.header("content-type");
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    success = status >= 200 && status <= 299;
    streaming = on_head && *on_head ? (*on_head)(status, content_type) : false;
  }
};

// Returning fewer bytes than were given makes libcurl end the transfer with an error, so a flag is
// set before each such return.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t n = size * count;
  x->touch();
  x->see_head();
  if (x->streaming && x->on_piece && *x->on_piece) {
    if ((*x->on_piece)(std::string_view(data, n))) return n;
    x->piece_refused = true;
    return 0;  // ends the transfer
  }
  const std::size_t limit = x->success ? x->request->max_body : x->request->max_error_body;
  // With a limit of 10 and 8 bytes held, a piece of 5 is too much: a success body fails as too
  // large, while an error body takes 2 more bytes and is marked as cut. The held size never passes
  // the limit, so the subtraction cannot wrap.
  if (x->body.size() + n > limit) {
    if (x->success) {
      x->too_large = true;
    } else {
      x->body.append(data, limit - x->body.size());
      x->body_cut = true;
    }
    return 0;  // the rest stays unread
  }
  x->body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t n = size * count;
  x->touch();
  if (x->head.feed(std::string_view(data, n))) x->see_head();
  return n;
}

// libcurl calls this about once a second even when no data moves, which is how a silent connection
// is noticed. A non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* x = static_cast<Exchange*>(user);
  if (x->idle.expired(static_cast<std::int64_t>(ulnow), IdleWatch::Clock::now())) {
    x->idle_expired = true;
    return 1;
  }
  return 0;
}

// Runs the transfer on a multi handle so that a cancel can wake the wait at once.
// Answers the transfer's result, or none when it was cancelled.
std::optional<CURLcode> run_transfer(CURL* easy, const std::shared_ptr<CancelToken>& cancel) {
  net::MultiHandle multi = net::new_multi();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  CURLM* m = multi.get();
  if (curl_multi_add_handle(m, easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  // curl_multi_wakeup may be called from another thread while this one uses the handle, so the
  // waker does nothing else with it.
  if (cancel) cancel->set_waker([m] { curl_multi_wakeup(m); });
  std::optional<CURLcode> result;
  bool cancelled = false;
  for (;;) {
    // Checked after the waker is set, so a cancel from before that is seen here. One that lands
    // between this check and the poll is not lost either: its wakeup makes the poll return at
    // once.
    if (cancel && cancel->cancelled()) {
      cancelled = true;
      break;
    }
    int running = 0;
    if (curl_multi_perform(m, &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
    // If nothing is running and no final message came, `result` stays empty and the transfer ends
    // as CURLE_RECV_ERROR.
    if (result || running == 0) break;
    // Waits for socket activity, a wakeup or at most one second, after which the loop looks at the
    // token again.
    curl_multi_poll(m, nullptr, 0, 1000, nullptr);
  }
  // Must come before `multi` is freed on return. Setting the waker takes the token's lock, so
  // afterwards no cancel can still be using `m`.
  if (cancel) cancel->set_waker(nullptr);
  curl_multi_remove_handle(m, easy);
  if (cancelled) return std::nullopt;
  return result.value_or(CURLE_RECV_ERROR);
}

bool has_header(const HttpRequest& r, std::string_view name) {
  for (const auto& h : r.headers)
    if (lower(h.name) == lower(std::string(name))) return true;
  return false;
}

HttpOutcome perform(const HttpRequest& request, const HeadHandler* on_head, const PieceHandler* on_piece) {
  HttpOutcome out;
  if (!is_usable_url(request.url)) {
    out.error = "builder error";
    return out;
  }
  for (const auto& h : request.headers) {
    if (!is_usable_header_value(h.value)) {
      out.error = "builder error";
      return out;
    }
  }
  net::EasyHandle easy = net::new_easy();
  if (!easy) {
    out.error = "builder error";
    return out;
  }
  CURL* c = easy.get();
  Exchange x;
  x.request = &request;
  x.on_head = on_head;
  x.on_piece = on_piece;
  x.easy = c;
  x.idle = IdleWatch(request.idle_timeout, IdleWatch::Clock::now());

  net::HeaderLines list;
  for (const auto& h : request.headers) list.add(h.name, h.value);
  // libcurl may otherwise add "Expect: 100-continue" to a larger body and hold it back while
  // waiting for the server's go-ahead.
  list.suppress("Expect");
  // libcurl labels a POSTFIELDS body as URL-encoded form data unless told otherwise, so a body
  // whose caller named no type goes out without one.
  if (request.body && !has_header(request, "Content-Type")) list.suppress("Content-Type");

  net::MimeHandle mime;
  // Starts empty, so that an empty buffer later means libcurl gave no detail and the general text
  // for the code is used.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  net::apply_shared_options(c, request.connect_timeout);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  if (request.total_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  // libcurl makes no progress calls by default; only a request with an idle limit needs them.
  if (request.idle_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
  }

  if (request.form) {
    mime.reset(curl_mime_init(c));
    for (const auto& p : *request.form) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, p.name.c_str());
      curl_mime_data(part, p.data.data(), p.data.size());
      if (p.file_name) curl_mime_filename(part, p.file_name->c_str());
      if (p.content_type) curl_mime_type(part, p.content_type->c_str());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  } else if (request.body) {
    // The explicit size lets a body with NUL bytes go out whole. POSTFIELDS does not copy the
    // data, so the request must stay unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    // Setting POSTFIELDS is what makes this a POST; with no body option libcurl would send a GET.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  }
  // A POST needs no override, since the body options above already select it. For other methods
  // CUSTOMREQUEST changes only the verb, so a PUT with a body is sent the way a POST is.
  if (request.method == "GET" && !request.body && !request.form)
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  else if (request.method != "POST")
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());

  const std::optional<CURLcode> result = run_transfer(c, request.cancel);
  // A transfer that ended early may never have reached see_head, so the header lines read so far
  // are asked instead.
  out.content_type = x.head_seen ? x.content_type : x.head.header("content-type");
  out.status = x.status;
  if (!result) {
    out.stage = HttpStage::cancelled;
    out.error = "request cancelled";
    return out;
  }
  const CURLcode code = *result;
  // An error body cut at its limit ended in a curl error on purpose and counts as done. The status
  // is copied again below because see_head may only now have set it.
  if (code == CURLE_OK || x.body_cut) {
    x.see_head();
    out.stage = HttpStage::done;
    out.status = x.status;
    out.body = std::move(x.body);
    out.body_cut = x.body_cut;
    return out;
  }
  if (x.head_seen) {
    out.stage = HttpStage::body_failed;
    out.status = x.status;
    out.body = std::move(x.body);
    // The flags come before curl's own text, which would only say that a callback stopped the
    // transfer. The idle limit is rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 =
    // 2 s.
    if (x.too_large)
      out.error = "response body larger than " + size_text(request.max_body);
    else if (x.piece_refused)
      out.error = "error reading response body: reading stopped";
    else if (x.idle_expired)
      out.error = "error reading response body: no data received for " +
                  std::to_string((request.idle_timeout.count() + 999) / 1000) + " s";
    else
      out.error = std::string("error reading response body: ") + (errbuf[0] ? errbuf : curl_easy_strerror(code));
    return out;
  }
  // No response head was seen. chat_stream_response passes these texts to friendly_api_error along
  // with the configured rules, so their wording can matter.
  out.stage = HttpStage::not_sent;
  if (code == CURLE_TOO_MANY_REDIRECTS)
    out.error = "error following redirect for url (" + request.url + ")";
  else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL)
    out.error = "builder error";
  else
    out.error = "error sending request for url (" + request.url + ")";
  return out;
}

}  // namespace

HttpOutcome http_send(const HttpRequest& request) { return perform(request, nullptr, nullptr); }

HttpOutcome http_send_streamed(const HttpRequest& request, const HeadHandler& on_head, const PieceHandler& on_piece) {
  return perform(request, &on_head, &on_piece);
}

// Refuses control characters except tab: a CR or LF inside a value would end its header line and
// begin another. Bytes from 0x80 up are accepted.
bool is_usable_header_value(std::string_view value) {
  for (unsigned char ch : value)
    if ((ch < 0x20 && ch != '\t') || ch == 0x7F) return false;
  return true;
}

bool is_usable_url(std::string_view url) {
  const std::string text(url);
  // The length of 5 keeps the leading NUL in the set; without it the literal would end there and
  // the search would look for nothing.
  if (text.find_first_of(std::string("\0 \t\r\n", 5)) != std::string::npos) return false;
  net::UrlHandle u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host || !*host.get()) return false;
  const std::string s = lower(scheme.get());
  if (s != "http" && s != "https") return false;
  // The scheme must have been written, not guessed by the parser.
  return lower(text.substr(0, s.size() + 3)) == s + "://";
}

// Writes a URL in one form: scheme and host in lower case, "/" for an empty path, and no port
// where it is the scheme's default. With https, port 443 is dropped and 8443 is kept. None when
// the text has no "://" or does not parse.
std::optional<std::string> normalised_url(std::string_view url) {
  const std::string text(url);
  if (text.find("://") == std::string::npos) return std::nullopt;
  net::UrlHandle u(curl_url());
  // Unlike is_usable_url, this accepts schemes that libcurl cannot transfer, so a URL refused for
  // its scheme can still be normalised.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  std::string out = lower(scheme.get()) + "://";
  if (auto user = url_part(u.get(), CURLUPART_USER)) {
    out += user.get();
    if (auto pw = url_part(u.get(), CURLUPART_PASSWORD)) out += std::string(":") + pw.get();
    out += "@";
  }
  out += lower(host.get());
  if (auto port = url_part(u.get(), CURLUPART_PORT)) {
    const std::string p = port.get();
    const std::string s = lower(scheme.get());
    if (!((s == "http" && p == "80") || (s == "https" && p == "443"))) out += ":" + p;
  }
  auto path = url_part(u.get(), CURLUPART_PATH);
  out += path && *path.get() ? path.get() : "/";
  if (auto q = url_part(u.get(), CURLUPART_QUERY)) out += std::string("?") + q.get();
  if (auto f = url_part(u.get(), CURLUPART_FRAGMENT)) out += std::string("#") + f.get();
  return out;
}

}  // namespace halvora::api
