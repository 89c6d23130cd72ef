/*
 * Works on paths purely as text, with '/' as the separator. normalize, join and resolve share one
 * segment pass that drops empty and "." segments and folds ".."; the callers put back the leading
 * slash, which that pass never returns. dirname, basename and extname instead scan from the right
 * end and leave "." and ".." unresolved.
 */
#include "shell/plugins/path/path_ops.hpp"

namespace halvora::shell::path_ops {

namespace {

// Resolves "." and ".." among the segments; ".." above the start is kept for
// relative paths and dropped for absolute ones.
std::string normalize_segments(std::string_view path, bool absolute) {
  // The views point into `path`, so they are joined into an owned string before returning.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // The bound includes path.size(): a final empty segment is then read and skipped, and `i` moves
  // past the end.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg.empty() || seg == ".") {
    } else if (seg == "..") {
      // A kept ".." cannot be cancelled by another: the relative "../a/../.." becomes "../..",
      // while an absolute path drops the surplus.
      if (!out.empty() && out.back() != "..")
        out.pop_back();
      else if (!absolute)
        out.push_back(seg);
    } else {
      out.push_back(seg);
    }
    i = j + 1;
  }
  std::string joined;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k) joined += '/';
    joined.append(out[k]);
  }
  return joined;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::string out = normalize_segments(path, absolute);
  if (out.empty() && !absolute) out = ".";
  // A trailing slash survives, as in "a/b/" or "./", but the root, empty at this point, does not
  // gain a second one.
  if (!out.empty() && trailing) out += '/';
  return absolute ? "/" + out : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    // A later part with a leading slash does not restart the path: "/a" and "/b" give "/a//b",
    // normalized to "/a/b".
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return joined.empty() ? "." : normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  // Parts are put in front until one is absolute: "/a", "b", "../c" builds "/a/b/../c/", which
  // ends as "/a/c". Parts left of the absolute one are ignored.
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = *it + "/" + resolved;
    absolute = is_absolute(*it);
  }
  if (!absolute) resolved = std::string(cwd) + "/" + resolved;
  std::string out = normalize_segments(resolved, true);
  return "/" + out;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const bool has_root = path.front() == '/';
  std::ptrdiff_t end = -1;
  bool matched_slash = true;
  // Trailing slashes are passed over until a name character is seen, so "/a/b/" gives "/a". Index
  // 0 is not visited; a leading slash is handled through `has_root`.
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(path.size()) - 1; i >= 1; --i) {
    if (path[static_cast<std::size_t>(i)] == '/') {
      if (!matched_slash) {
        end = i;
        break;
      }
    } else {
      matched_slash = false;
    }
  }
  if (end == -1) return has_root ? "/" : ".";
  if (has_root && end == 1) return "//";
  return std::string(path.substr(0, static_cast<std::size_t>(end)));
}

std::string basename(std::string_view path, std::optional<std::string_view> ext) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  std::size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  std::string base(path.substr(start, end - start));
  // A name equal to the extension is kept whole: ".txt" without ".txt" is still ".txt", while
  // "a.txt" becomes "a".
  if (ext && !ext->empty() && base != *ext && base.size() >= ext->size() &&
      base.compare(base.size() - ext->size(), ext->size(), *ext) == 0)
    base.resize(base.size() - ext->size());
  return base;
}

std::string extname(std::string_view path) {
  std::ptrdiff_t start_dot = -1, start_part = 0, end = -1;
  bool matched_slash = true;
  int pre_dot_state = 0;  // 0: nothing before the dot, 1: a dot, -1: other characters
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(path.size()) - 1; i >= 0; --i) {
    const char c = path[static_cast<std::size_t>(i)];
    if (c == '/') {
      if (!matched_slash) {
        start_part = i + 1;
        break;
      }
      continue;
    }
    // The first character that is not a slash fixes the end, so "a.txt/" still yields ".txt".
    if (end == -1) {
      matched_slash = false;
      end = i + 1;
    }
    if (c == '.') {
      if (start_dot == -1)
        start_dot = i;
      else if (pre_dot_state != 1)
        pre_dot_state = 1;
    } else if (start_dot != -1) {
      pre_dot_state = -1;
    }
  }
  // No extension for a name without a dot, for one whose only dot leads it (".profile"), or for
  // ".." itself; "a.tar.gz" gives ".gz" and "a." gives ".".
  if (start_dot == -1 || end == -1 || pre_dot_state == 0 ||
      (pre_dot_state == 1 && start_dot == end - 1 && start_dot == start_part + 1))
    return "";
  return std::string(path.substr(static_cast<std::size_t>(start_dot), static_cast<std::size_t>(end - start_dot)));
}

}  // namespace halvora::shell::path_ops
