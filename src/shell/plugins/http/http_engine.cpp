#include "shell/plugins/http/http_engine.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <curl/curl.h>

namespace halvora::shell::plugins::http {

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

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool null_body_status(long s) { return s == 101 || s == 103 || s == 204 || s == 205 || s == 304; }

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

}  // namespace

struct Engine::Impl {
  struct Transfer {
    std::uint64_t id = 0;
    Impl* engine = nullptr;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::string request_body;
    bool head_request = false;
    char errbuf[CURL_ERROR_SIZE] = {};

    HeadCallback on_head;
    bool head_sent = false;
    long block_status = 0;
    std::string block_reason;
    HeaderList block_headers;
    bool block_location = false;

    std::string buffered;
    bool paused = false;
    bool finished = false;
    bool in_multi = false;
    bool null_body = false;
    std::optional<std::string> failure;
    PieceCallback reader;
  };

  enum class Kind { start, read, cancel };
  struct Command {
    Kind kind;
    std::uint64_t id = 0;
    RequestSpec spec;
    HeadCallback on_head;
    PieceCallback on_piece;
  };

  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<Command> commands;  // guarded by mutex
  bool stopping = false;         // guarded by mutex
  std::atomic<std::uint64_t> next_id{1};
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;  // engine thread only
  std::thread thread;

  Impl() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
    thread = std::thread([this] { loop(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    curl_multi_cleanup(multi);
  }

  void post(Command c) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(c));
    }
    curl_multi_wakeup(multi);
  }

  void loop() {
    for (;;) {
      std::deque<Command> batch;
      bool stop = false;
      {
        std::lock_guard lock(mutex);
        batch.swap(commands);
        stop = stopping;
      }
      for (auto& c : batch) run(c);
      if (stop) break;
      int running = 0;
      curl_multi_perform(multi, &running);
      collect_finished();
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
        if (auto it = transfers.find(c.id); it != transfers.end()) drop(it->second.get(), cancelled_text);
        break;
    }
  }

  void start(std::uint64_t id, RequestSpec spec, HeadCallback on_head) {
    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->engine = this;
    t->on_head = std::move(on_head);
    t->easy.reset(curl_easy_init());
    if (!t->easy) {
      t->on_head(make_error("Failed to send request: cannot create a transfer"));
      return;
    }
    CURL* e = t->easy.get();
    curl_easy_setopt(e, CURLOPT_URL, spec.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(spec.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());

    bool has_content_type = false, has_expect = false;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : spec.headers) {
      const std::string n = lower(name);
      has_content_type |= n == "content-type";
      has_expect |= n == "expect";
      // "Name:" alone would tell curl to drop a header; an empty value is sent as "Name;".
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl_slist_append(list, line.c_str());
    }
    // Only what the page set: no form content type, no 100-continue round trip.
    if (!has_content_type) list = curl_slist_append(list, "Content-Type:");
    if (!has_expect) list = curl_slist_append(list, "Expect:");
    t->headers.reset(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    const std::string method = spec.method;
    if (spec.body) t->request_body = std::move(*spec.body);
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
      if (spec.body || method == "POST") {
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
    if (!t->buffered.empty()) {
      auto reader = std::move(t->reader);
      t->reader = nullptr;
      BodyPiece piece{std::move(t->buffered), false};
      t->buffered.clear();
      if (t->paused) {
        t->paused = false;
        curl_easy_pause(t->easy.get(), CURLPAUSE_CONT);  // may refill the buffer at once
      }
      reader(std::move(piece));
      return;
    }
    if (!t->finished) return;
    auto reader = std::move(t->reader);
    t->reader = nullptr;
    if (t->failure)
      reader(make_error(*t->failure));
    else
      reader(BodyPiece{{}, true});
    erase(t);
  }

  void send_head(Transfer* t, long status, std::string reason, HeaderList headers) {
    t->head_sent = true;
    ResponseHead head;
    head.status = status;
    head.status_text = reason.empty() ? reason_phrase(status) : std::move(reason);
    char* url = nullptr;
    curl_easy_getinfo(t->easy.get(), CURLINFO_EFFECTIVE_URL, &url);
    if (url) head.url = url;
    head.headers = std::move(headers);
    t->null_body = t->head_request || null_body_status(status);
    auto cb = std::move(t->on_head);
    t->on_head = nullptr;
    if (cb) cb(std::move(head));
  }

  static size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->head_sent) return n;  // trailers
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
      t->block_headers.clear();
      t->block_location = false;
      t->block_reason.clear();
      t->block_status = 0;
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        auto rest = line.substr(sp + 1);
        auto sp2 = rest.find(' ');
        auto code = trim(rest.substr(0, sp2));
        long status = 0;
        for (char c : code)
          if (c >= '0' && c <= '9') status = status * 10 + (c - '0');
        t->block_status = status;
        if (sp2 != std::string_view::npos) t->block_reason = std::string(trim(rest.substr(sp2 + 1)));
      }
      return n;
    }
    if (trim(line).empty()) {
      const long s = t->block_status;
      if (s >= 100 && s < 200 && s != 101) return n;           // interim response
      if (s >= 300 && s < 400 && t->block_location) return n;  // curl follows it
      t->engine->send_head(t, s, std::move(t->block_reason), std::move(t->block_headers));
      return n;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->block_headers.empty()) {
      t->block_headers.back().second += " " + std::string(trim(line));
      return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name = lower(trim(line.substr(0, colon)));
    if (name == "location") t->block_location = true;
    t->block_headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
    return n;
  }

  static size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->head_sent)
      t->engine->send_head(t, t->block_status, std::move(t->block_reason), std::move(t->block_headers));
    if (t->buffered.size() >= buffer_limit) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl keeps these bytes and hands them again later
    }
    t->buffered.append(data, n);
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
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi, t->easy.get());
      t->in_multi = false;
      t->finished = true;
      const std::string cause = t->errbuf[0] ? std::string(t->errbuf) : curl_easy_strerror(code);
      if (code != CURLE_OK) {
        if (!t->head_sent) {
          auto cb = std::move(t->on_head);
          t->on_head = nullptr;
          erase(t);
          if (cb) cb(make_error("Failed to send request: " + cause));
          continue;
        }
        t->failure = "Failed to read response body: " + cause;
      } else if (!t->head_sent) {
        long status = 0;
        curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        send_head(t, status, std::move(t->block_reason), std::move(t->block_headers));
      }
      // Nobody reads a body that cannot exist: let it go once it is complete.
      if (t->null_body && !t->reader && t->buffered.empty()) {
        erase(t);
        continue;
      }
      deliver(t);
    }
  }

  // Ends a transfer early; callbacks still waiting get `why`.
  void drop(Transfer* t, const std::string& why) {
    auto on_head = std::move(t->on_head);
    auto reader = std::move(t->reader);
    erase(t);
    if (on_head) on_head(make_error(why));
    if (reader) reader(make_error(why));
  }

  void erase(Transfer* t) {
    if (t->in_multi) curl_multi_remove_handle(multi, t->easy.get());
    transfers.erase(t->id);
  }
};

Engine::Engine() : impl_(std::make_unique<Impl>()) {}
Engine::~Engine() = default;

std::uint64_t Engine::start(RequestSpec spec, HeadCallback on_head) {
  const std::uint64_t id = impl_->next_id++;
  impl_->post({Impl::Kind::start, id, std::move(spec), std::move(on_head), {}});
  return id;
}

void Engine::read(std::uint64_t id, PieceCallback on_piece) {
  impl_->post({Impl::Kind::read, id, {}, {}, std::move(on_piece)});
}

void Engine::cancel(std::uint64_t id) { impl_->post({Impl::Kind::cancel, id, {}, {}, {}}); }

}  // namespace halvora::shell::plugins::http
