#include "api/transcription_text.hpp"

#include <algorithm>
#include <cctype>

#include "api/bounded_json.hpp"
#include "api/text.hpp"

namespace halvora::api {

namespace {

// What an answer's Content-Type says its body is.
enum class BodyKind { text, json, html, unknown };

BodyKind body_kind(std::string_view content_type) {
  std::string type(trim_unicode(content_type.substr(0, content_type.find(';'))));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  if (type == "text/html" || type == "application/xhtml+xml") return BodyKind::html;
  const auto slash = type.find('/');
  const std::string_view subtype = slash == std::string::npos ? "" : std::string_view(type).substr(slash + 1);
  if (subtype == "json" || subtype.ends_with("+json")) return BodyKind::json;
  if (type.starts_with("text/") || type == "application/x-subrip") return BodyKind::text;
  return BodyKind::unknown;
}

// The message of an answer's `error` member: its text, or the text of its `message`, else the
// member written out.
std::string error_message(const Json& error) {
  if (error.is_string() && !error.get_ref<const std::string&>().empty()) return error.get<std::string>();
  if (error.is_object())
    if (auto it = error.find("message"); it != error.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  return error.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Result<std::string> read_transcription_text(const std::string& text, std::string_view content_type) {
  std::string_view first = trim_unicode(text);
  if (first.empty()) return make_error("Transcription response was empty");
  // The JSON reader passes over a byte-order mark; so does the look at the first character.
  if (first.substr(0, 3) == "\xEF\xBB\xBF") first = trim_unicode(first.substr(3));
  const char lead = first.empty() ? '\0' : first.front();
  // The content type decides first: text (a transcript, subtitles) is taken as sent, even when
  // it begins with "[Music]" or "<laughs>"; a page is no one's words.
  const BodyKind kind = body_kind(content_type);
  if (kind == BodyKind::html) return make_error(std::string(transcription_html_text));
  if (kind == BodyKind::text) return text;
  const Json doc = parse_answer_json(text);
  if (doc.is_discarded()) {
    // Untyped, text is the transcript, but a body begun as JSON is one cut short or broken, and
    // one begun as markup is most likely a page.
    if (kind == BodyKind::json || lead == '{' || lead == '[')
      return make_error(std::string(transcription_unreadable_text));
    if (lead == '<') return make_error(std::string(transcription_html_text));
    return text;
  }
  if (doc.is_object()) {
    for (const char* key : {"text", "transcription", "result"})
      if (auto it = doc.find(key); it != doc.end() && it->is_string()) return it->get<std::string>();
    if (auto it = doc.find("error"); it != doc.end() && !it->is_null() && *it != false)
      return make_error(std::string(transcription_error_prefix) + error_message(*it));
  }
  // Written back whole, so every string in it must be text; members in byte order.
  const auto sorted = parse_bounded_json<nlohmann::json>(text);
  if (!holds_only_text(doc) || sorted.is_discarded()) return make_error(std::string(transcription_unreadable_text));
  return sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace halvora::api
