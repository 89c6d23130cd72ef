#include "api/transcription_text.hpp"

#include <algorithm>
#include <cctype>

#include "api/bounded_json.hpp"
#include "api/text.hpp"

namespace halvora::api {

namespace {

bool is_html_type(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  type = trim_unicode(type);
  constexpr std::string_view html = "text/html";
  return type.size() == html.size() && std::equal(type.begin(), type.end(), html.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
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
  const Json doc = parse_answer_json(text);
  if (doc.is_discarded()) {
    // Text is the transcript (an endpoint set up to answer plain text or subtitles), but a body
    // begun as JSON is one cut short or broken, and a page is no one's words.
    if (!first.empty() && (first.front() == '{' || first.front() == '['))
      return make_error(std::string(transcription_unreadable_text));
    if (is_html_type(content_type) || (!first.empty() && first.front() == '<'))
      return make_error(std::string(transcription_html_text));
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
