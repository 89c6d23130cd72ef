#include "api/sse_reader.hpp"

#include "api/bounded_json.hpp"
#include "api/text.hpp"
#include "shell/utf8.hpp"

namespace halvora::api {

bool SseReader::refuse(std::string why) {
  failure_ = "error reading response body: " + std::move(why);
  pending_.clear();
  return false;
}

bool SseReader::feed(std::string_view piece) {
  if (!failure_.empty()) return false;
  total_ += piece.size();
  if (total_ > max_total_) return refuse("the answer stream is larger than " + size_text(max_total_));
  // Only the new bytes are searched: pending_ holds no line feed.
  std::size_t from = pending_.size();
  pending_.append(piece);
  std::size_t start = 0;
  bool handling = true;
  for (std::size_t lf; (lf = pending_.find('\n', from)) != std::string::npos; from = start = lf + 1) {
    if (lf - start > max_line_) return refuse("a stream line is longer than " + size_text(max_line_));
    if (handling) handling = handle_line(std::string_view(pending_).substr(start, lf - start));
  }
  pending_.erase(0, start);
  if (pending_.size() > max_line_) return refuse("a stream line is longer than " + size_text(max_line_));
  return true;
}

bool SseReader::handle_line(std::string_view raw) {
  const std::string decoded = shell::lossy_utf8(raw);
  const std::string_view line = trim_unicode(decoded);
  constexpr std::string_view prefix = "data: ";
  if (line.size() <= prefix.size() || line.substr(0, prefix.size()) != prefix) return true;
  const std::string_view payload = line.substr(prefix.size());
  if (payload == "[DONE]") return false;
  // A string that is not Unicode text spoils only the member that holds it: a usage that
  // holds one is passed over like a missing one, and a delta text that is one is skipped
  // like a content that is no string.
  const Json doc = parse_answer_json(payload);
  if (doc.is_discarded() || !doc.is_object()) return true;
  if (!usage_) {
    if (auto u = doc.find("usage"); u != doc.end() && !u->is_null() && holds_only_text(*u)) usage_ = *u;
  }
  auto choices = doc.find("choices");
  if (choices == doc.end() || !choices->is_array() || choices->empty()) return true;
  const Json& first = (*choices)[0];
  if (!first.is_object()) return true;
  auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return true;
  auto text = delta->find("content");
  if (text == delta->end() || !text->is_string()) return true;
  const std::string& s = text->get_ref<const std::string&>();
  answer_ += s;
  delta_seen_ = true;
  if (on_delta_) on_delta_(s);
  return true;
}

}  // namespace halvora::api
