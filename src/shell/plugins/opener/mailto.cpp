/*
 * Rewrites a mailto address by walking its query field by field and copying over the fields whose
 * decoded name is not an attachment header. Decoding serves the comparison alone: the kept fields
 * are copied from the original text, so their escapes survive. Addresses of another scheme, or
 * without a query, come back as they were.
 */
#include "shell/plugins/opener/mailto.hpp"

#include <cctype>
#include <string>

namespace halvora::shell::plugins::opener {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The header name as a client reads it: percent escapes decoded, lowercase, without
// surrounding white space.
std::string header_name(std::string_view field) {
  const std::string_view name = field.substr(0, field.find('='));
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // An escape needs two hex digits inside the name: "%61ttach" gives 6 * 16 + 1 = 97, an 'a',
    // while a cut-off "%6" stays literal.
    if (c == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 && hex_value(name[i + 2]) >= 0) {
      c = static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]));
      i += 2;
    }
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // Trimming comes after decoding, so white space written as "%20" or "%09" is removed as well.
  const auto first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

bool is_mailto(std::string_view url) {
  constexpr std::string_view scheme = "mailto:";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

}  // namespace

std::string without_mail_attachments(std::string_view url) {
  const auto question = url.find('?');
  if (!is_mailto(url) || question == std::string_view::npos) return std::string(url);
  std::string kept;
  std::string_view query = url.substr(question + 1);
  for (;;) {
    const auto amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    const std::string name = header_name(field);
    if (name != "attach" && name != "attachment") {
      // The separator depends on what was kept, not on the position:
      // "mailto:x?attach=f&subject=Hi" becomes "mailto:x?subject=Hi", with no stray '&'.
      if (!kept.empty()) kept += '&';
      kept += field;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  std::string out(url.substr(0, question));
  if (!kept.empty()) out += "?" + kept;
  return out;
}

}  // namespace halvora::shell::plugins::opener
