#pragma once
// One HTTP exchange on libcurl. A client lives for one request; nothing is shared
// between requests. Failure texts follow the recipe's descriptions: "builder error",
// "error sending request for url (...)", "error following redirect for url (...)";
// a body that breaks off is "error reading response body: ...".
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/text.hpp"

namespace halvora::api {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

class CancelToken;

// The part of an error answer's body that is kept for messages and reports.
inline constexpr std::size_t kept_error_body_bytes = 8 * 1024;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order
  std::optional<std::string> body;
  std::optional<std::vector<FormPart>> form;  // multipart/form-data body
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds total_timeout{0};  // 0: none
  std::chrono::milliseconds idle_timeout{0};   // 0: none; time without any byte
  // A collected 2xx body larger than this fails the exchange ("response body larger
  // than ..."); a non-2xx body is cut at `max_error_body` and the rest left unread.
  std::size_t max_body = std::numeric_limits<std::size_t>::max();
  std::size_t max_error_body = kept_error_body_bytes;
  // Ends the exchange at once when cancelled (the connection is closed).
  std::shared_ptr<CancelToken> cancel;
};

// Where an exchange ended.
enum class HttpStage {
  not_sent,     // failed before an answer arrived
  body_failed,  // status and headers arrived, the body broke off
  done,
  cancelled,  // ended by the request's cancel token
};

struct HttpOutcome {
  HttpStage stage = HttpStage::not_sent;
  long status = 0;
  std::string content_type;
  std::string body;       // the collected body (streamed 2xx bodies are not collected)
  bool body_cut = false;  // a non-2xx body cut at the request's `max_error_body`
  std::string error;      // the failure description when stage != done
};

// Called once with the status and Content-Type when the answer's head is in; answer
// true to receive the body piece by piece through `on_piece` instead of collecting it.
using HeadHandler = std::function<bool(long status, const std::string& content_type)>;
// Answers false to stop reading: the exchange then ends as `body_failed`.
using PieceHandler = std::function<bool(std::string_view piece)>;

// Plain exchange: the body is collected.
HttpOutcome http_send(const HttpRequest& request);
// Streamed exchange.
HttpOutcome http_send_streamed(const HttpRequest& request, const HeadHandler& on_head, const PieceHandler& on_piece);

// "builder error" checks made before anything is sent: an absolute http or https URL
// and header values without control characters.
bool is_usable_url(std::string_view url);
bool is_usable_header_value(std::string_view value);

// The URL written back in its normalised form (lower-case scheme and host, "/" as
// the path of an address without one, default port dropped); none when the text is
// not an absolute URL.
std::optional<std::string> normalised_url(std::string_view url);

}  // namespace halvora::api
