#pragma once
// Text helpers of the hosted-service client: lossy UTF-8, Unicode white space,
// charset decoding of answer bodies.
#include <cstddef>
#include <string>
#include <string_view>

namespace halvora::api {

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Trims Unicode White_Space characters from both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view text);
bool is_blank(std::string_view text);

// The charset parameter of a Content-Type value, lower-cased; empty when none.
std::string charset_of(std::string_view content_type);
// Decodes a body by the charset its Content-Type names; UTF-8 when it names none or
// one that is not known. Undecodable bytes become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

// "2 MiB", "8 KiB", "100 bytes".
std::string size_text(std::size_t bytes);

}  // namespace halvora::api
