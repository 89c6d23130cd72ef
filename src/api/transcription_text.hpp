#pragma once
// The transcript in a speech-to-text endpoint's 2xx answer: outside input, read without I/O.
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvora::api {

// An attempt's failure for a body that starts as JSON but is no single JSON value.
inline constexpr std::string_view transcription_unreadable_text = "Transcription response was not a valid answer";
// An attempt's failure for an HTML page answered with 2xx (a proxy's or a maintenance page).
inline constexpr std::string_view transcription_html_text = "Transcription response was an HTML page";
// An attempt's failure for a JSON error answered with 2xx; the error's message follows.
inline constexpr std::string_view transcription_error_prefix = "Transcription response was an error: ";

// The transcript of a 2xx answer's decoded text and its Content-Type value: plain text as
// received, the "text", "transcription" or "result" string of a JSON object, or another JSON
// value written back compactly. A blank body, an HTML page, a body that starts as JSON and is
// not one value, and an error object with no transcript are the attempt's failure.
Result<std::string> read_transcription_text(const std::string& text, std::string_view content_type);

}  // namespace halvora::api
