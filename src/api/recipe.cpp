/*
 * Supplies the common pieces of a request to the service: endpoint and key from the environment,
 * the joined URL, the wording of failures and the stored model choice. The functions keep no state
 * between calls. The environment comes in through a reader function, so a caller can supply values
 * without touching the process. Input that can't be used comes back as an error, an empty optional
 * or a fallback text.
 */
#include "api/recipe.hpp"

#include <cstdlib>

#include "api/bounded_json.hpp"
#include "api/text.hpp"
#include "shell/json.hpp"
#include "shell/utf8.hpp"

namespace halvora::api {

// Copies each value out, because the pointer from getenv may stop being valid once the environment
// changes. A variable set to nothing yields an empty string, which is not the same as none.
EnvReader process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

// The endpoint is checked first, so when both variables are absent its text is the one returned. A
// value that is not UTF-8 is reported with the same text as an unset one. Only the endpoint is
// trimmed; the key is passed on exactly as read.
Result<ApiEnvironment> read_api_environment(const EnvReader& env) {
  auto endpoint = env("APP_ENDPOINT");
  if (!endpoint || !shell::is_valid_utf8(*endpoint)) return make_error(std::string(endpoint_missing_text));
  auto key = env("API_ACCESS_KEY");
  if (!key || !shell::is_valid_utf8(*key)) return make_error(std::string(key_missing_text));
  // A value pasted with a line break or blanks around it is still the address.
  return ApiEnvironment{std::string(trim_unicode(*endpoint)), std::move(*key)};
}

// No slash is ever inserted, so the path has to bring its own. With base "host//" and path "/a",
// the trimmed form gives "host/a" and the plain form "host///a".
std::string join_api_url(std::string_view base, std::string_view path, JoinForm form) {
  if (form == JoinForm::trimmed)
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += path;
  return url;
}

// Cuts at the first match and drops everything after it, including text behind the closing
// bracket: "error sending request for url (...)" becomes "error sending request". A description
// without the marker is returned whole.
std::string strip_url_from_error(std::string_view description) {
  const auto pos = description.find(" for url (");
  return std::string(pos == std::string_view::npos ? description : description.substr(0, pos));
}

namespace {

// Returns a string literal, or null for a code outside the table such as 306 or 599; the caller
// has to handle the null. The phrases end up in message texts, so a change of wording here changes
// those too.
const char* reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return nullptr;
  }
}

}  // namespace

// The null test has to come before the join, since appending a null pointer to a string is
// undefined.
std::string status_text(long status) {
  const char* phrase = reason_phrase(status);
  return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

// The detail starts as the whole decoded body and is replaced only when a JSON object offers a
// string under one of the two keys. Status 429 with {"error":"slow down"} gives "Server error (429
// Too Many Requests): slow down"; a plain text body is shown as it stands.
std::string server_error_message(long status, const std::optional<std::string>& body, std::string_view content_type,
                                 KeyOrder order) {
  const std::string text = body ? decode_body_text(*body, content_type) : std::string("Unknown server error");
  std::string detail = text;
  if (body) {
    const Json doc = parse_answer_json(text);
    if (doc.is_object()) {
      const char* first = order == KeyOrder::error_first ? "error" : "message";
      const char* second = order == KeyOrder::error_first ? "message" : "error";
      // A key that is present but not a string is passed over. With error_first,
      // {"error":{"code":1},"message":"busy"} gives "busy". An empty string still counts as found
      // and leaves the detail empty.
      if (auto it = doc.find(first); it != doc.end() && it->is_string())
        detail = it->get<std::string>();
      else if (auto it2 = doc.find(second); it2 != doc.end() && it2->is_string())
        detail = it2->get<std::string>();
    }
  }
  return "Server error (" + status_text(status) + "): " + detail;
}

// Drops the reason for a failed read, so callers see a damaged stored text just as they see no
// stored text.
std::optional<Model> parse_selected_model(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto model = parse_model_text(*stored);
  if (!model) return std::nullopt;
  return std::move(*model);
}

}  // namespace halvora::api
