#include "api/subtitles.hpp"

#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "api/text.hpp"

namespace halvora::api {

namespace {

using Block = std::vector<std::string_view>;

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

// "01:02.345", "00:01:02,345": hours optional, the fraction after "." (WebVTT) or "," (SubRip).
bool is_timestamp(std::string_view s) {
  const auto mark = s.find_first_of(".,");
  if (mark == std::string_view::npos || !all_digits(s.substr(mark + 1))) return false;
  std::string_view clock = s.substr(0, mark);
  int fields = 0;
  while (true) {
    const auto colon = clock.find(':');
    if (!all_digits(clock.substr(0, colon))) return false;
    ++fields;
    if (colon == std::string_view::npos) break;
    clock.remove_prefix(colon + 1);
  }
  return fields == 2 || fields == 3;
}

// "start --> end", cue settings allowed after the end.
bool is_timing_line(std::string_view line) {
  const auto arrow = line.find("-->");
  if (arrow == std::string_view::npos) return false;
  std::string_view end = trim_unicode(line.substr(arrow + 3));
  end = end.substr(0, end.find_first_of(" \t"));
  return is_timestamp(trim_unicode(line.substr(0, arrow))) && is_timestamp(end);
}

// Where a cue's text starts in its block (after the timing line, and the cue's number before it,
// or in WebVTT its name), or 0 when the block is no cue.
std::size_t cue_text_start(const Block& block, bool vtt) {
  if (!block.empty() && is_timing_line(block[0])) return 1;
  if (block.size() >= 2 && is_timing_line(block[1]) &&
      (vtt ? block[0].find("-->") == std::string_view::npos : all_digits(trim_unicode(block[0]))))
    return 2;
  return 0;
}

std::vector<Block> blocks_of(std::string_view text) {
  std::vector<Block> blocks(1);
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (is_blank(line)) {
      if (!blocks.back().empty()) blocks.emplace_back();
    } else {
      blocks.back().push_back(line);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
  }
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

// Styling marks (<i>, </b>, <c.loud>, <v Ana>, <00:01.000>) are no words; other text in angle
// brackets is kept.
std::size_t tag_length(std::string_view s) {
  const auto close = s.find('>');
  if (s.empty() || s[0] != '<' || close == std::string_view::npos) return 0;
  std::string_view inner = s.substr(1, close - 1);
  if (!inner.empty() && inner[0] == '/') inner.remove_prefix(1);
  if (!inner.empty() && std::isdigit(static_cast<unsigned char>(inner[0]))) return is_timestamp(inner) ? close + 1 : 0;
  const std::string_view name = inner.substr(0, inner.find_first_of(" \t."));
  static constexpr std::array<std::string_view, 9> names = {"b", "c", "font", "i", "lang", "ruby", "rt", "u", "v"};
  for (auto n : names)
    if (name == n) return close + 1;
  return 0;
}

void append_cue_line(std::string& out, std::string_view line, bool vtt) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> entities = {
      {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}, {"&lrm;", ""}, {"&rlm;", ""}}};
  std::string words;
  while (!line.empty()) {
    if (const auto tag = tag_length(line)) {
      line.remove_prefix(tag);
      continue;
    }
    bool decoded = false;
    if (vtt && line[0] == '&')
      for (const auto& [name, value] : entities)
        if (line.starts_with(name)) {
          words += value;
          line.remove_prefix(name.size());
          decoded = true;
          break;
        }
    if (decoded) continue;
    words += line[0];
    line.remove_prefix(1);
  }
  const std::string_view kept = trim_unicode(words);
  if (kept.empty()) return;
  if (!out.empty()) out += ' ';
  out += kept;
}

}  // namespace

std::optional<std::string> subtitle_text(std::string_view text, bool typed_as_vtt) {
  std::string_view body = trim_unicode(text);
  if (body.starts_with("\xEF\xBB\xBF")) body = trim_unicode(body.substr(3));
  const std::string_view first_line = body.substr(0, body.find_first_of("\r\n"));
  const bool vtt = first_line.starts_with("WEBVTT") &&
                   (first_line.size() == 6 || first_line[6] == ' ' || first_line[6] == '\t');
  std::vector<Block> blocks = blocks_of(body);
  // The header's own block may run on into the first cue when no blank line ends it.
  if (vtt) blocks.front().erase(blocks.front().begin());

  std::string out;
  bool any_cue = false;
  for (const Block& block : blocks) {
    const std::size_t start = cue_text_start(block, vtt);
    if (start == 0) {
      // A WebVTT file also holds its header, notes, styles and regions; a SubRip file only cues.
      if (vtt) continue;
      return std::nullopt;
    }
    any_cue = true;
    for (std::size_t i = start; i < block.size(); ++i) append_cue_line(out, block[i], vtt);
  }
  if (!any_cue && !(vtt && (typed_as_vtt || trim_unicode(first_line) == "WEBVTT"))) return std::nullopt;
  return out;
}

}  // namespace halvora::api
