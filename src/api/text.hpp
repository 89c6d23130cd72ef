#pragma once
// Text helpers of the hosted-service client: Unicode white space, charset decoding of
// answer bodies. UTF-8 itself: shell/utf8.hpp.
#include <cstddef>
#include <string>
#include <string_view>

namespace halvora::api {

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
