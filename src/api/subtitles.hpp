#pragma once
// The words of a subtitle reply (WebVTT or SubRip), read without I/O.
#include <optional>
#include <string>
#include <string_view>

namespace halvora::api {

// The cue text of a subtitle document, cues in order and lines joined by a blank; none when the
// text is no subtitle document. A document is one that begins with the "WEBVTT" line, or whose
// every block is a cue (an optional number or name, the timing line, the text). `typed_as_vtt`
// (the reply said text/vtt) also takes a header with no cues, which is a silent recording.
std::optional<std::string> subtitle_text(std::string_view text, bool typed_as_vtt);

}  // namespace halvora::api
