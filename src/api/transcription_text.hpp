#pragma once
// The transcript in a speech-to-text endpoint's 2xx answer: outside input, read without I/O.
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvora::api {

// An attempt's failure for a body typed as JSON, or untyped and begun as JSON, that is no single
// JSON value.
inline constexpr std::string_view transcription_unreadable_text = "Transcription response was not a valid answer";
// An attempt's failure for an HTML page answered with 2xx (a proxy's or a maintenance page).
inline constexpr std::string_view transcription_html_text = "Transcription response was an HTML page";
// An attempt's failure for a JSON error or problem document answered with 2xx; its message follows.
inline constexpr std::string_view transcription_error_prefix = "Transcription response was an error: ";

// The transcript of a 2xx answer's decoded text and its Content-Type value. The type decides
// first: an HTML type fails; subtitles (WebVTT, SubRip) give their cues' words; other text is the
// transcript as received unless it is one JSON object, which is read as JSON; a JSON type must be
// one JSON value. That value gives the "text", "transcription" or "result" string of an object,
// or is written back compactly. With no type or a generic one, text is the transcript unless it
// begins as JSON or markup and is not one JSON value. A blank body, an error object and a problem
// document with no transcript are failures too.
Result<std::string> read_transcription_text(const std::string& text, std::string_view content_type);

}  // namespace halvora::api
