/*
 * Runs HTTP transfers on one engine thread that drives a curl multi handle. Callers queue start,
 * read and cancel commands; the thread takes them in batches, lets curl work and then collects
 * finished transfers. The response head is pushed once through the start callback, while the body
 * is pulled: each read receives one piece, and a full buffer pauses the transfer until the next
 * read. A finished transfer normally stays in the map until its body has been read to the end.
 * Callbacks run on the engine thread, except for refusals when no multi handle could be made.
 */
#include "shell/plugins/http/http_engine.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "shell/net/curl.hpp"

namespace halvora::shell::plugins::http {

// Gives an empty string for a status not in the table.
std::string reason_phrase(long status) {
  static const std::map<long, const char*> phrases = {{100, "Continue"},
                                                      {101, "Switching Protocols"},
                                                      {200, "OK"},
                                                      {201, "Created"},
                                                      {202, "Accepted"},
                                                      {203, "Non-Authoritative Information"},
                                                      {204, "No Content"},
                                                      {205, "Reset Content"},
                                                      {206, "Partial Content"},
                                                      {300, "Multiple Choices"},
                                                      {301, "Moved Permanently"},
                                                      {302, "Found"},
                                                      {303, "See Other"},
                                                      {304, "Not Modified"},
                                                      {307, "Temporary Redirect"},
                                                      {308, "Permanent Redirect"},
                                                      {400, "Bad Request"},
                                                      {401, "Unauthorized"},
                                                      {402, "Payment Required"},
                                                      {403, "Forbidden"},
                                                      {404, "Not Found"},
                                                      {405, "Method Not Allowed"},
                                                      {406, "Not Acceptable"},
                                                      {408, "Request Timeout"},
                                                      {409, "Conflict"},
                                                      {410, "Gone"},
                                                      {411, "Length Required"},
                                                      {412, "Precondition Failed"},
                                                      {413, "Payload Too Large"},
                                                      {414, "URI Too Long"},
                                                      {415, "Unsupported Media Type"},
                                                      {416, "Range Not Satisfiable"},
                                                      {422, "Unprocessable Entity"},
                                                      {425, "Too Early"},
                                                      {426, "Upgrade Required"},
                                                      {429, "Too Many Requests"},
                                                      {431, "Request Header Fields Too Large"},
                                                      {500, "Internal Server Error"},
                                                      {501, "Not Implemented"},
                                                      {502, "Bad Gateway"},
                                                      {503, "Service Unavailable"},
                                                      {504, "Gateway Timeout"},
                                                      {505, "HTTP Version Not Supported"}};
  auto it = phrases.find(status);
  return it == phrases.end() ? std::string() : it->second;
}

namespace {

// Statuses whose responses carry no body, so a caller may never ask to read one.
bool null_body_status(long s) { return s == 101 || s == 103 || s == 204 || s == 205 || s == 304; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Other threads enter through post() and the destructor; transfers are touched by the engine
// thread alone and need no lock.
struct Engine::Impl {
  // Held by unique_ptr and never moved, because curl keeps raw pointers to it and to its errbuf
  // and request_body.
  struct Transfer {
    std::uint64_t id = 0;
    Impl* engine = nullptr;
    net::EasyHandle easy;
    net::HeaderLines headers;
    std::string request_body;
    bool head_request = false;
    char errbuf[CURL_ERROR_SIZE] = {};

    HeadCallback on_head;
    bool head_sent = false;
    net::HeadReader head;

    // Body bytes received but not yet read. The limit is tested before appending, so the size may
    // pass it by one chunk.
    std::string buffered;
    bool paused = false;
    // Curl is done with the transfer, but its remaining bytes, end or failure may still wait for a
    // reader.
    bool finished = false;
    // Tells erase() whether the handle must still be taken out of the multi handle.
    bool in_multi = false;
    bool null_body = false;
    // Kept until a read asks for it, after the buffered bytes have been handed out.
    std::optional<std::string> failure;
    // At most one waiting read. It is set only while the buffer is empty, since a read is answered
    // at once when bytes are there.
    PieceCallback reader;
  };

  enum class Kind { start, read, cancel };
  // Fields a kind does not use stay empty: spec and on_head belong to start, on_piece to read.
  struct Command {
    Kind kind;
    std::uint64_t id = 0;
    RequestSpec spec;
    HeadCallback on_head;
    PieceCallback on_piece;
  };

  // The handle and the thread come with the first command, so that a run that
  // makes no request never loads libcurl.
  std::once_flag started;
  net::MultiHandle multi_owner;  // destroyed after every transfer
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<Command> commands;  // guarded by mutex
  bool stopping = false;         // guarded by mutex
  std::atomic<std::uint64_t> next_id{1};
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;  // engine thread only
  std::thread thread;

  // The thread is not joinable when no command was ever posted or no multi handle could be made.
  // Otherwise the loop runs the commands already queued, cancels what is left and ends before the
  // members are destroyed.
  ~Impl() {
    if (!thread.joinable()) return;
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
  }

  void post(Command c) {
    // multi is set before the thread starts, and call_once makes concurrent first callers wait, so
    // they all see the same handle.
    std::call_once(started, [this] {
      multi_owner = net::new_multi();
      multi = multi_owner.get();
      if (multi) thread = std::thread([this] { loop(); });
    });
    if (!multi) return refuse(c);
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(c));
    }
    // Without this the command could wait until the poll in loop() times out, up to one second.
    curl_multi_wakeup(multi);
  }

  // Without a multi handle (libcurl missing) nothing can run; the refusal comes on
  // the caller's thread, as there is no engine thread.
  static void refuse(Command& c) {
    if (c.kind == Kind::start && c.on_head) c.on_head(make_error("Failed to send request: cannot create a transfer"));
    if (c.kind == Kind::read && c.on_piece) c.on_piece(make_error("Request not found"));
  }

  void loop() {
    for (;;) {
      std::deque<Command> batch;
      bool stop = false;
      {
        std::lock_guard lock(mutex);
        // Taken in one swap so that commands and their callbacks run without the mutex; a callback
        // may therefore call the engine again. The stop flag is read under the same lock, so
        // commands queued before it still run.
        batch.swap(commands);
        stop = stopping;
      }
      for (auto& c : batch) run(c);
      if (stop) break;
      int running = 0;
      curl_multi_perform(multi, &running);
      collect_finished();
      // A wakeup sent since the last poll makes this one return at once, so a command posted after
      // the swap is not left waiting.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    while (!transfers.empty()) drop(transfers.begin()->second.get(), cancelled_text);
  }

  void run(Command& c) {
    switch (c.kind) {
      case Kind::start:
        start(c.id, std::move(c.spec), std::move(c.on_head));
        break;
      case Kind::read:
        read(c.id, std::move(c.on_piece));
        break;
      case Kind::cancel:
        // Cancelling an unknown or already finished and erased id does nothing.
        if (auto it = transfers.find(c.id); it != transfers.end()) drop(it->second.get(), cancelled_text);
        break;
    }
  }

  // Sets up the transfer completely before it enters the multi handle. On either early return the
  // Transfer is freed here, after on_head has had its error.
  void start(std::uint64_t id, RequestSpec spec, HeadCallback on_head) {
    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->engine = this;
    t->on_head = std::move(on_head);
    t->easy = net::new_easy();
    if (!t->easy) {
      t->on_head(make_error("Failed to send request: cannot create a transfer"));
      return;
    }
    CURL* e = t->easy.get();
    curl_easy_setopt(e, CURLOPT_URL, spec.url.c_str());
    net::apply_shared_options(e, spec.connect_timeout);
    // What the request asks of redirects, never more schemes than every transfer allows.
    t->head = net::HeadReader(spec.max_redirects != 0);
    // With max_redirects 0 a redirect response is itself delivered as the answer.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, spec.max_redirects != 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, spec.max_redirects);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, spec.redirect_protocols.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header_line);
    // This pointer stays valid when t is moved into the map, since only the unique_ptr moves, not
    // the object.
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    // "" is every encoding this libcurl was built to decode: the curl program's own header.
    if (spec.compressed) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");

    std::vector<std::string> given;
    for (const auto& [name, value] : spec.headers) {
      given.push_back(lower(name));
      t->headers.add(name, value);
    }
    // Header names compare without regard to case, so a given "content-type" also counts as
    // Content-Type.
    auto is_given = [&](std::string_view name) { return std::ranges::find(given, lower(name)) != given.end(); };
    // Only what the page set: no form content type, no 100-continue round trip.
    if (!is_given("Content-Type")) t->headers.suppress("Content-Type");
    if (!is_given("Expect")) t->headers.suppress("Expect");
    for (const auto& name : spec.omitted_headers)
      if (!is_given(name)) t->headers.suppress(name);
    // Curl does not copy this list, so it lives in the Transfer.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers.get());

    const std::string method = spec.method;
    // Moves the string out but leaves the optional engaged, so the tests of spec.body below still
    // tell whether a body was given.
    if (spec.body) t->request_body = std::move(*spec.body);
    // A GET with a body takes the last branch instead: it is sent as a custom request with post
    // fields, as is a PUT.
    if (method == "GET" && !spec.body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      t->head_request = true;
    } else {
      if (method == "POST")
        curl_easy_setopt(e, CURLOPT_POST, 1L);
      else
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
      // A POST without a body still sets an empty one of size 0; otherwise curl would try to read
      // the body from its read callback.
      if (spec.body || method == "POST") {
        // Curl keeps this pointer without copying the bytes, which is why the Transfer owns them.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
      }
    }

    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
      t->on_head(make_error("Failed to send request: cannot start the transfer"));
      return;
    }
    t->in_multi = true;
    transfers.emplace(id, std::move(t));
  }

  void read(std::uint64_t id, PieceCallback on_piece) {
    auto it = transfers.find(id);
    if (it == transfers.end()) {
      on_piece(make_error("Request not found"));
      return;
    }
    Transfer* t = it->second.get();
    // The second read is refused and the first keeps waiting.
    if (t->reader) {
      on_piece(make_error("A read of this body is already waiting"));
      return;
    }
    t->reader = std::move(on_piece);
    deliver(t);
  }

  // Answers a waiting reader when there is something to give.
  void deliver(Transfer* t) {
    if (!t->reader) return;
    // Buffered bytes go first, even after a failure, so a reader gets what arrived before it hears
    // the error.
    if (!t->buffered.empty()) {
      auto reader = std::move(t->reader);
      // Cleared explicitly, as a moved-from std::function has no specified state and reader is
      // tested elsewhere.
      t->reader = nullptr;
      BodyPiece piece{std::move(t->buffered), false};
      t->buffered.clear();
      if (t->paused) {
        // The buffer is emptied and the flag reset before curl resumes, because curl_easy_pause
        // may call on_body_bytes at once. With a full buffer that call would pause again, and
        // resetting the flag afterwards would lose a new pause.
        t->paused = false;
        curl_easy_pause(t->easy.get(), CURLPAUSE_CONT);  // may refill the buffer at once
      }
      reader(std::move(piece));
      return;
    }
    // Nothing to give yet; the reader stays until on_body_bytes or collect_finished answers it.
    if (!t->finished) return;
    auto reader = std::move(t->reader);
    t->reader = nullptr;
    if (t->failure)
      reader(make_error(*t->failure));
    else
      reader(BodyPiece{{}, true});
    // The end or failure is reported once. A later read of this id is answered with "Request not
    // found".
    erase(t);
  }

  void send_head(Transfer* t, long status, std::string reason, HeaderList headers) {
    // Marks the head as delivered, so header lines that follow are ignored as trailers.
    t->head_sent = true;
    ResponseHead head;
    head.status = status;
    // HTTP/2 responses carry no reason phrase; a 404 then gets "Not Found" from the table.
    head.status_text = reason.empty() ? reason_phrase(status) : std::move(reason);
    char* url = nullptr;
    // The address after any redirects. Curl owns the string, so it is copied into the head.
    curl_easy_getinfo(t->easy.get(), CURLINFO_EFFECTIVE_URL, &url);
    if (url) head.url = url;
    head.headers = std::move(headers);
    t->null_body = t->head_request || null_body_status(status);
    auto cb = std::move(t->on_head);
    t->on_head = nullptr;
    if (cb) cb(std::move(head));
  }

  // Must return the full byte count, since curl treats another value as an error and aborts the
  // transfer.
  static size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->head_sent) return n;  // trailers
    if (t->head.feed(std::string_view(data, n)))
      t->engine->send_head(t, t->head.status(), t->head.reason(), t->head.take_headers());
    return n;
  }

  static size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Body bytes prove that the head is over, even if feed() has not reported it.
    if (!t->head_sent) t->engine->send_head(t, t->head.status(), t->head.reason(), t->head.take_headers());
    if (t->buffered.size() >= buffer_limit) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and hands them again later
    }
    t->buffered.append(data, n);
    // The buffer was empty while this reader waited, so the piece holds just the bytes added
    // above.
    if (t->reader) {
      auto reader = std::move(t->reader);
      t->reader = nullptr;
      BodyPiece piece{std::move(t->buffered), false};
      t->buffered.clear();
      reader(std::move(piece));
    }
    return n;
  }

  void collect_finished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      if (!t) continue;
      // Read before the handle is removed, because removal invalidates msg.
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi, t->easy.get());
      t->in_multi = false;
      t->finished = true;
      // Copied out because errbuf goes away with the transfer. An empty errbuf falls back to
      // curl's general text for the code.
      const std::string cause = t->errbuf[0] ? std::string(t->errbuf) : curl_easy_strerror(code);
      if (code != CURLE_OK) {
        if (!t->head_sent) {
          // Taken out before erase() frees the transfer, then called last.
          auto cb = std::move(t->on_head);
          t->on_head = nullptr;
          erase(t);
          if (cb) cb(make_error("Failed to send request: " + cause));
          continue;
        }
        // The start callback has already had its answer, so the error is left for a read.
        t->failure = "Failed to read response body: " + cause;
      } else if (!t->head_sent) {
        // A success without a reported head still owes the caller one, built from curl's own
        // response code.
        long status = 0;
        curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        send_head(t, status, t->head.reason(), t->head.take_headers());
      }
      // Nobody reads a body that cannot exist: let it go once it is complete.
      if (t->null_body && !t->reader && t->buffered.empty()) {
        // A reader that is already waiting goes to deliver() instead and receives the end of the
        // body.
        erase(t);
        continue;
      }
      deliver(t);
    }
  }

  // Ends a transfer early; callbacks still waiting get `why`.
  void drop(Transfer* t, const std::string& why) {
    // The callbacks are moved out first because erase() destroys the transfer; t must not be used
    // after it.
    auto on_head = std::move(t->on_head);
    auto reader = std::move(t->reader);
    erase(t);
    if (on_head) on_head(make_error(why));
    if (reader) reader(make_error(why));
  }

  void erase(Transfer* t) {
    // Curl requires a handle to leave the multi handle before it is cleaned up.
    if (t->in_multi) curl_multi_remove_handle(multi, t->easy.get());
    transfers.erase(t->id);
  }
};

Engine::Engine() : impl_(std::make_unique<Impl>()) {}
Engine::~Engine() = default;

// The callback may run before this function returns the id, so it must not depend on the caller
// having stored it.
std::uint64_t Engine::start(RequestSpec spec, HeadCallback on_head) {
  const std::uint64_t id = impl_->next_id++;
  impl_->post({Impl::Kind::start, id, std::move(spec), std::move(on_head), {}});
  return id;
}

void Engine::read(std::uint64_t id, PieceCallback on_piece) {
  impl_->post({Impl::Kind::read, id, {}, {}, std::move(on_piece)});
}

// Takes effect later on the engine thread; a callback still waiting then receives cancelled_text
// as its error.
void Engine::cancel(std::uint64_t id) { impl_->post({Impl::Kind::cancel, id, {}, {}, {}}); }

}  // namespace halvora::shell::plugins::http
