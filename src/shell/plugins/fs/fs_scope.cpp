/*
 * Decides whether a path falls inside a grant. `check` resolves the requested path first, then
 * compares the result with the deny patterns and after them the allow patterns. Each pattern is
 * cut into tokens, with a leading variable replaced by its resolved folder, and matched against
 * the whole path by backtracking. Both sides go through `resolve_links`, so a base folder that is
 * itself reached through a link still compares equal.
 */
#include "shell/plugins/fs/fs_scope.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "shell/os_error.hpp"

namespace halvora::shell::fs_scope {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::optional<fs::path> variable(std::string_view name, const Paths& paths) {
  if (name == "APPDATA" || name == "APPLOCALDATA") return paths.app_data;
  if (name == "APPCONFIG") return paths.app_config;
  if (name == "HOME") return paths.home;
  if (name == "TEMP") {
    // A relative or unset TMPDIR falls back to /tmp, since a pattern's base has to be absolute.
    const char* t = std::getenv("TMPDIR");
    return fs::path(t && t[0] == '/' ? t : "/tmp");
  }
  return std::nullopt;
}

// One piece of a pattern; `text` is filled only for literals.
struct Token {
  enum Kind { literal, star, globstar, any_char } kind;
  std::string text;
};

// Pattern text after variable expansion; a variable's value is always literal.
std::optional<std::vector<Token>> tokenize(std::string_view pattern, const Paths& paths) {
  std::vector<Token> tokens;
  auto add_literal = [&](std::string_view s) {
    // Neighbouring literals are merged, so a plain stretch of pattern is compared in one step.
    if (!tokens.empty() && tokens.back().kind == Token::literal)
      tokens.back().text.append(s);
    else
      tokens.push_back({Token::literal, std::string(s)});
  };
  std::size_t i = 0;
  if (!pattern.empty() && pattern[0] == '$') {
    std::size_t j = pattern.find('/');
    if (j == std::string_view::npos) j = pattern.size();
    auto value = variable(pattern.substr(1, j - 1), paths);
    if (!value || value->empty()) return std::nullopt;
    auto resolved = resolve_links(*value);
    if (!resolved) return std::nullopt;
    add_literal(resolved->string());
    i = j;
  }
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') {
      // Looks one character ahead so that a double star becomes a single token.
      if (i + 1 < pattern.size() && pattern[i + 1] == '*') {
        tokens.push_back({Token::globstar, {}});
        ++i;
      } else {
        tokens.push_back({Token::star, {}});
      }
    } else if (c == '?') {
      tokens.push_back({Token::any_char, {}});
    } else {
      add_literal(std::string_view(&pattern[i], 1));
    }
  }
  return tokens;
}

bool match_from(const std::vector<Token>& tokens, std::size_t t, std::string_view s) {
  // The pattern has to use up the whole path; a matching prefix is not enough.
  if (t == tokens.size()) return s.empty();
  const Token& tok = tokens[t];
  switch (tok.kind) {
    case Token::literal:
      return s.substr(0, tok.text.size()) == tok.text && match_from(tokens, t + 1, s.substr(tok.text.size()));
    case Token::any_char:
      return !s.empty() && s[0] != '/' && match_from(tokens, t + 1, s.substr(1));
    case Token::star:
    case Token::globstar:
      for (std::size_t n = 0; n <= s.size(); ++n) {
        if (match_from(tokens, t + 1, s.substr(n))) return true;
        if (n < s.size() && tok.kind == Token::star && s[n] == '/') return false;
      }
      return false;
  }
  return false;
}

// Accepts entries written as a plain string or as an object with a path, and skips others. A
// missing or malformed list counts as empty.
std::vector<std::string> patterns(const Json& scope, const char* list) {
  std::vector<std::string> out;
  if (!scope.is_object() || !scope.contains(list) || !scope[list].is_array()) return out;
  for (const auto& entry : scope[list]) {
    if (entry.is_string())
      out.push_back(entry.get<std::string>());
    else if (entry.is_object() && entry.contains("path") && entry["path"].is_string())
      out.push_back(entry["path"].get<std::string>());
  }
  return out;
}

}  // namespace

Result<fs::path> resolve_links(const fs::path& path) {
  const std::string text = path.string();
  if (text.empty() || text[0] != '/') return make_error("path must be absolute: " + text);
  std::vector<std::string> pending = split(text);
  std::reverse(pending.begin(), pending.end());  // next component at the back
  std::string resolved;                          // "" is the root
  int links = 0;
  while (!pending.empty()) {
    std::string comp = std::move(pending.back());
    pending.pop_back();
    if (comp == ".") continue;
    if (comp == "..") {
      // Cuts the last name: /a/b becomes /a. At the root there is nothing to cut, so ".." stays
      // there. Links before it are already resolved, so this is the real parent.
      resolved.erase(resolved.empty() ? 0 : resolved.rfind('/'));
      continue;
    }
    std::string candidate = resolved + "/" + comp;
    struct stat st;
    // A name that cannot be examined is kept as it is, which lets paths to files not yet created
    // resolve.
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // Ends link cycles: the forty-first link is an error.
      if (++links > 40) return make_error("Too many levels of symbolic links (os error 40)");
      // Some links, such as those under /proc, report size zero, hence the fixed size instead.
      std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
      ssize_t n = ::readlink(candidate.c_str(), target.data(), target.size());
      if (n < 0) return make_error(os_error(errno));
      target.resize(static_cast<std::size_t>(n));
      auto parts = split(target);
      // Pushed in reverse so the target's first name is handled next, ahead of what was still
      // pending. A relative target continues from the link's folder, an absolute one restarts at
      // the root.
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
      if (!target.empty() && target[0] == '/') resolved.clear();
      continue;
    }
    resolved = std::move(candidate);
  }
  return fs::path(resolved.empty() ? "/" : resolved);
}

bool matches(std::string_view pattern, const fs::path& path, const Paths& paths) {
  auto tokens = tokenize(pattern, paths);
  return tokens && match_from(*tokens, 0, path.string());
}

Result<fs::path> check(const Json& scope, const std::string& path, const Paths& paths) {
  // The system calls would stop at the NUL and reach another name than the one checked.
  if (path.find('\0') != std::string::npos) return make_error("file name contained an unexpected NUL byte");
  auto resolved = resolve_links(path);
  if (!resolved) return resolved.error();
  // Deny goes first, so it wins over any allow pattern that also matches.
  for (const auto& p : patterns(scope, "deny"))
    if (matches(p, *resolved, paths)) return make_error("forbidden path: " + path);
  // Returns the resolved path, not the text asked for, so the caller works on what was matched.
  for (const auto& p : patterns(scope, "allow"))
    if (matches(p, *resolved, paths)) return resolved;
  return make_error("forbidden path: " + path);
}

}  // namespace halvora::shell::fs_scope
