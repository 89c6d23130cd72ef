#include "api/transcription_text.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "api/bounded_json.hpp"
#include "api/subtitles.hpp"
#include "api/text.hpp"

namespace halvora::api {

namespace {

// What an answer's Content-Type says its body is.
enum class BodyKind { text, subtitles, json, problem, html, unknown };

// The media type of a Content-Type value, lower-cased, without its parameters.
std::string media_type(std::string_view content_type) {
  std::string type(trim_unicode(content_type.substr(0, content_type.find(';'))));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  return type;
}

BodyKind body_kind(const std::string& type) {
  if (type == "text/html" || type == "application/xhtml+xml") return BodyKind::html;
  if (type == "application/problem+json") return BodyKind::problem;
  const auto slash = type.find('/');
  const std::string_view subtype = slash == std::string::npos ? "" : std::string_view(type).substr(slash + 1);
  if (subtype == "json" || subtype.ends_with("+json")) return BodyKind::json;
  if (type == "text/vtt" || type == "application/x-subrip" || type == "text/srt") return BodyKind::subtitles;
  if (type.starts_with("text/")) return BodyKind::text;
  return BodyKind::unknown;
}

std::optional<std::string> text_member(const Json& value, const char* key) {
  if (auto it = value.find(key); it != value.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
    return it->get<std::string>();
  return std::nullopt;
}

std::string written_out(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The message of an answer's `error` member: its text, or the text of its `message`, else the
// member written out.
std::string error_message(const Json& error) {
  if (error.is_string() && !error.get_ref<const std::string&>().empty()) return error.get<std::string>();
  if (error.is_object())
    if (auto message = text_member(error, "message")) return *message;
  return written_out(error);
}

// The message of a problem document: its detail, its title, its `error`, else the whole of it.
std::string problem_message(const Json& problem) {
  if (auto detail = text_member(problem, "detail")) return *detail;
  if (auto title = text_member(problem, "title")) return *title;
  if (auto it = problem.find("error"); it != problem.end() && !it->is_null() && *it != false) return error_message(*it);
  return written_out(problem);
}

// The transcript of an answer that is one JSON value.
Result<std::string> transcript_of_json(const Json& doc, const std::string& text, bool problem) {
  if (doc.is_object()) {
    for (const char* key : {"text", "transcription", "result"})
      if (auto it = doc.find(key); it != doc.end() && it->is_string()) return it->get<std::string>();
    if (problem) return make_error(std::string(transcription_error_prefix) + problem_message(doc));
    if (auto it = doc.find("error"); it != doc.end() && !it->is_null() && *it != false)
      return make_error(std::string(transcription_error_prefix) + error_message(*it));
  }
  // Written back whole, so every string in it must be text; members in byte order.
  const auto sorted = parse_bounded_json<nlohmann::json>(text);
  if (!holds_only_text(doc) || sorted.is_discarded()) return make_error(std::string(transcription_unreadable_text));
  return sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<std::string> read_transcription_text(const std::string& text, std::string_view content_type) {
  const std::string empty = "Transcription response was empty";
  std::string_view first = trim_unicode(text);
  if (first.empty()) return make_error(empty);
  // The JSON reader passes over a byte-order mark; so does the look at the first character.
  if (first.substr(0, 3) == "\xEF\xBB\xBF") first = trim_unicode(first.substr(3));
  const char lead = first.empty() ? '\0' : first.front();
  // The content type decides first: a page is no one's words, subtitles give their cues' words,
  // and text is the transcript as sent, even when it begins with "[Music]" or "<laughs>",
  // unless it is one JSON object, which is read as JSON is.
  const std::string type = media_type(content_type);
  const BodyKind kind = body_kind(type);
  if (kind == BodyKind::html) return make_error(std::string(transcription_html_text));
  const bool typed_json = kind == BodyKind::json || kind == BodyKind::problem;
  if (!typed_json)
    if (auto cues = subtitle_text(text, type == "text/vtt")) {
      if (is_blank(*cues)) return make_error(empty);
      return std::move(*cues);
    }
  const Json doc = parse_answer_json(text);
  if (kind == BodyKind::text || kind == BodyKind::subtitles) {
    if (!doc.is_object()) return text;
    return transcript_of_json(doc, text, false);
  }
  if (doc.is_discarded()) {
    // Untyped, text is the transcript, but a body begun as JSON is one cut short or broken, and
    // one begun as markup is most likely a page.
    if (typed_json || lead == '{' || lead == '[') return make_error(std::string(transcription_unreadable_text));
    if (lead == '<') return make_error(std::string(transcription_html_text));
    return text;
  }
  return transcript_of_json(doc, text, kind == BodyKind::problem);
}

}  // namespace halvora::api
