#pragma once
// Drives every HTTP transfer of the plugin on one thread through a libcurl multi
// handle. Heads and body pieces are handed to callbacks on that thread; callers
// answer their responders from there. Thread-safe; owns its thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/net/curl.hpp"
#include "shell/result.hpp"

namespace halvora::shell::plugins::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RequestSpec {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  // Headers libcurl would make itself (Accept) that go out neither with a value nor empty,
  // unless `headers` gives them: curl's "-H 'Name:'".
  std::vector<std::string> omitted_headers;
  std::optional<std::string> body;
  std::chrono::milliseconds connect_timeout{30000};
  // Asks for every encoding libcurl can decode (as curl --compressed does) and hands
  // the body over decoded.
  bool compressed = false;
  // Redirects followed at most (-1: no limit); 0 makes a redirect the answer.
  long max_redirects = net::max_redirects;
  // The schemes a followed redirect may lead to, a subset of "http,https".
  std::string redirect_protocols = "http,https";
};

struct ResponseHead {
  long status = 0;
  std::string status_text;
  std::string url;     // after redirects
  HeaderList headers;  // names lowercased, in arrival order
};

struct BodyPiece {
  std::string data;
  bool done = false;
};

inline constexpr const char* cancelled_text = "Request cancelled";

class Engine {
 public:
  using HeadCallback = std::function<void(Result<ResponseHead>)>;
  using PieceCallback = std::function<void(Result<BodyPiece>)>;

  // Bytes held per transfer before the transfer pauses until the page reads.
  static constexpr std::size_t buffer_limit = 1 << 20;

  Engine();
  ~Engine();  // cancels what is left and joins the thread
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts a transfer; `on_head` gets the final response's head (after redirects)
  // before any body, or the failure. Answers the transfer id.
  std::uint64_t start(RequestSpec spec, HeadCallback on_head);
  // Hands the next piece of the body to `on_piece` as soon as there is one.
  void read(std::uint64_t id, PieceCallback on_piece);
  // Stops the transfer; pending callbacks get "Request cancelled".
  void cancel(std::uint64_t id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The reason phrase of a status code, for responses that carry none (HTTP/2).
std::string reason_phrase(long status);

}  // namespace halvora::shell::plugins::http
