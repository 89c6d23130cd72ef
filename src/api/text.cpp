/*
 * Trims Unicode white space, finds the charset in a Content-Type value, converts bodies to UTF-8
 * and words byte sizes. decode_body_text takes its charset from charset_of and converts through
 * iconv, except for UTF-8 and unknown charsets, which go to the lossy UTF-8 decoder. Bad input
 * bytes do not make decoding fail; they are replaced.
 */
#include "api/text.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include <iconv.h>

#include "shell/utf8.hpp"

namespace halvora::api {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Zero-width characters such as U+200B and U+FEFF are not in this set, so trimming leaves them in
// place.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

}  // namespace

// The result is a view into the caller's text and must not outlive it. Malformed bytes stop the
// trimming at either end and are kept.
std::string_view trim_unicode(std::string_view text) {
  // Leading.
  std::size_t start = 0;
  while (start < text.size()) {
    const shell::Utf8Step step = shell::utf8_step(text, start);
    if (!step.well_formed || !is_white_space(shell::utf8_code_point(text, start, step.length))) break;
    start += step.length;
  }
  // Trailing: step back over continuation bytes to each character's start.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t s = end - 1;
    while (s > start && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
    const shell::Utf8Step step = shell::utf8_step(text, s);
    // The length check catches stray continuation bytes. In "a \x80" the step back from \x80 lands
    // on the blank, whose length of 1 does not reach the end, so trimming stops; without the check
    // the stray byte would be cut off together with the blank.
    if (!step.well_formed || s + step.length != end || !is_white_space(shell::utf8_code_point(text, s, step.length)))
      break;
    end = s;
  }
  return text.substr(start, end - start);
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// Lower-casing the whole value first makes both the parameter name and the charset compare without
// regard to case: text/html; Charset="UTF-8" gives utf-8.
std::string charset_of(std::string_view content_type) {
  std::string lower(content_type);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t pos = 0;
  while ((pos = lower.find(';', pos)) != std::string::npos) {
    ++pos;
    std::size_t p = lower.find_first_not_of(" \t", pos);
    if (p == std::string::npos) break;
    // Another parameter: the search goes on from here to the next semicolon.
    if (lower.compare(p, 8, "charset=") != 0) continue;
    p += 8;
    std::string value;
    if (p < lower.size() && lower[p] == '"') {
      const std::size_t close = lower.find('"', p + 1);
      // A missing closing quote takes the rest of the value.
      value = lower.substr(p + 1, close == std::string::npos ? std::string::npos : close - p - 1);
    } else {
      const std::size_t stop = lower.find_first_of("; \t", p);
      value = lower.substr(p, stop == std::string::npos ? std::string::npos : stop - p);
    }
    return value;
  }
  return {};
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  std::string charset = charset_of(content_type);
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "unicode-1-1-utf-8")
    return shell::lossy_utf8(body);
  // Web labels for Latin-1 and ASCII mean windows-1252.
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "ascii" ||
      charset == "l1" || charset == "iso_8859-1" || charset == "cp1252")
    charset = "windows-1252";
  iconv_t raw = iconv_open("UTF-8", charset.c_str());
  // iconv_open reports an unknown charset as -1, not null, so this must be tested before the owner
  // below takes the handle, or it would close an invalid one.
  if (raw == reinterpret_cast<iconv_t>(-1)) return shell::lossy_utf8(body);
  std::unique_ptr<void, IconvCloser> cd(raw);

  std::string out;
  std::string in(body);
  char* inp = in.data();
  std::size_t inleft = in.size();
  char buffer[4096];
  while (inleft > 0) {
    char* outp = buffer;
    std::size_t outleft = sizeof buffer;
    const std::size_t r = iconv(raw, &inp, &inleft, &outp, &outleft);
    out.append(buffer, static_cast<std::size_t>(outp - buffer));
    if (r == static_cast<std::size_t>(-1)) {
      // The output buffer was merely full. Its contents are already appended and inp has advanced,
      // so the next round continues with the rest.
      if (errno == E2BIG) continue;
      // EILSEQ or a truncated sequence at the end: one replacement, skip one byte.
      out.append(replacement);
      ++inp;
      --inleft;
      // Returns the converter to its initial state, so a broken sequence does not affect the bytes
      // after it.
      iconv(raw, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // A last call without input writes out anything the converter still holds back.
  char* outp = buffer;
  std::size_t outleft = sizeof buffer;
  iconv(raw, nullptr, nullptr, &outp, &outleft);
  out.append(buffer, static_cast<std::size_t>(outp - buffer));
  return out;
}

// Uses a larger unit only when it divides evenly, so nothing is rounded: 2097152 gives "2 MiB",
// 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kib = 1024, mib = kib * 1024;
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace halvora::api
