// The reader of a speech-to-text endpoint's 2xx answer: the input is the Content-Type value, a
// NUL byte, then the body. Whatever it is, the reader answers a transcript or its own refusal,
// and never gives words for a blank body, a body typed as a page, an untyped body begun as JSON
// or markup that is no single value, an error answer or a problem document without a transcript;
// text comes back as received unless it is one JSON object (read as JSON typed as JSON is) or a
// subtitle file (its cues' words).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "api/bounded_json.hpp"
#include "api/text.hpp"
#include "api/transcription_text.hpp"
#include "fuzz_input.hpp"

using namespace halvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 2);
  const std::string content_type(parts.size() == 2 ? parts[0] : std::string_view());
  const std::string body(parts.back());
  const auto read = api::read_transcription_text(body, content_type);

  std::string_view first = api::trim_unicode(body);
  if (first.empty()) {
    HALVORA_FUZZ_CHECK(!read && read.message() == "Transcription response was empty");
    return 0;
  }
  if (first.substr(0, 3) == "\xEF\xBB\xBF") first = api::trim_unicode(first.substr(3));
  const char lead = first.empty() ? '\0' : first.front();
  std::string media(api::trim_unicode(std::string_view(content_type).substr(0, content_type.find(';'))));
  std::transform(media.begin(), media.end(), media.begin(), [](unsigned char c) { return std::tolower(c); });
  if (media == "text/html") HALVORA_FUZZ_CHECK(!read);
  const bool typed_as_text = media.starts_with("text/") || media == "application/x-subrip";
  const Json doc = api::parse_answer_json(body);
  if (!read) {
    HALVORA_FUZZ_CHECK(!read.message().empty());
    return 0;
  }
  // Only a subtitle file, which has a timing line, gives other words than the text as sent.
  auto as_sent_or_cues = [&] { return *read == body || (body.find("-->") != std::string::npos && !api::is_blank(*read)); };
  if (typed_as_text && doc.is_object()) {
    const auto as_json = api::read_transcription_text(body, "application/json");
    HALVORA_FUZZ_CHECK(as_json && *as_json == *read);
  } else if (typed_as_text || doc.is_discarded()) {
    // Untyped text that is not JSON: not begun as markup or JSON.
    HALVORA_FUZZ_CHECK(typed_as_text || (lead != '<' && lead != '{' && lead != '['));
    HALVORA_FUZZ_CHECK(as_sent_or_cues());
    return 0;
  }
  // Words from JSON: an error answer or a problem document gives them only beside a transcript member.
  if (doc.is_object()) {
    const auto error = doc.find("error");
    if (media == "application/problem+json" || (error != doc.end() && !error->is_null() && *error != false)) {
      bool has_text = false;
      for (const char* key : {"text", "transcription", "result"})
        if (auto m = doc.find(key); m != doc.end() && m->is_string()) has_text = true;
      HALVORA_FUZZ_CHECK(has_text);
    }
  }
  return 0;
}
