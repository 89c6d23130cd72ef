/*
 * Decides whether an address is covered by a grant's scope. The address is refused on control
 * characters, has its scheme lowercased, and is then matched against the deny patterns and after
 * them the allow patterns. Only the scheme is normalized, so the rest of the address is compared
 * with regard to case.
 */
#include "shell/plugins/opener/url_scope.hpp"

#include <cctype>
#include <vector>

namespace halvora::shell::plugins::scope {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last star.
  std::size_t p = 0, t = 0;
  // `star` is the pattern position just after the last star, `mark` the text position from which
  // that star's run is being tried.
  std::size_t star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      star = p;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star swallows one more character and matching resumes after it:
      // "*ab" on "aab" fails at the second 'a', then succeeds from index 1.
      p = star;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string normalize_scheme(std::string_view url) {
  std::string out(url);
  auto colon = out.find(':');
  if (colon == std::string::npos) return out;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return out;  // not a scheme
    out[i] = static_cast<char>(std::tolower(c));
  }
  return out;
}

namespace {
bool any_matches(const Json& list, std::string_view url) {
  if (!list.is_array()) return false;
  for (const auto& entry : list) {
    // An entry may be an object with a "url" or a bare string; other shapes match nothing.
    const Json* pattern = nullptr;
    if (entry.is_object() && entry.contains("url"))
      pattern = &entry["url"];
    else if (entry.is_string())
      pattern = &entry;
    if (pattern && pattern->is_string() && glob_match(pattern->get<std::string>(), url)) return true;
  }
  return false;
}
}  // namespace

bool url_allowed(const Json& scope, std::string_view url) {
  if (!scope.is_object()) return false;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;  // control characters never form an address
  const std::string normalized = normalize_scheme(url);
  // Deny is tested first, so it wins over an allow pattern that also matches.
  if (scope.contains("deny") && any_matches(scope["deny"], normalized)) return false;
  return scope.contains("allow") && any_matches(scope["allow"], normalized);
}

}  // namespace halvora::shell::plugins::scope
