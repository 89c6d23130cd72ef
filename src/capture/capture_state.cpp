/*
 * Decodes a selection from JSON and keeps the state that concurrent callers share: which selection
 * is current, which windows belong to it, and the pictures shown under them. Selections and
 * picture sets are each numbered by a counter that grows under a lock, so finish(), is_current()
 * and find() can turn away a caller still holding an older number. begin() hands out the
 * selection's number; replace() hands out the one that path() writes into a URL and parse_path()
 * reads back for find().
 */
#include "capture/capture_state.hpp"

namespace halvora::capture {

Result<SelectionCoords> decode_json(const Json& value, std::type_identity<SelectionCoords>) {
  shell::RecordReader r(value, "SelectionCoords", 4);
  if (!r) return r.error();
  SelectionCoords c;
  auto x = r.field<std::uint32_t>("x");
  if (!x) return x.error();
  auto y = r.field<std::uint32_t>("y");
  if (!y) return y.error();
  auto w = r.field<std::uint32_t>("width");
  if (!w) return w.error();
  auto h = r.field<std::uint32_t>("height");
  if (!h) return h.error();
  c.x = *x;
  c.y = *y;
  c.width = *w;
  c.height = *h;
  return c;
}

}  // namespace halvora::capture

#include <charconv>

#include "capture/screen_capturer.hpp"

namespace halvora::capture {

CaptureState::CaptureState() : capturer(make_x11_capturer()) {}

std::uint64_t SelectionSession::begin() {
  std::lock_guard lock(mutex_);
  under_way_.store(true);
  // Windows of the earlier selection stay in windows_, but their number no longer matches, so
  // their closing cannot end this one.
  return ++current_;
}

void SelectionSession::end() {
  // current_ keeps its value: afterwards is_current() is false for the latest number, while
  // finish() still answers true for it.
  std::lock_guard lock(mutex_);
  under_way_.store(false);
}

bool SelectionSession::finish(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (id != current_) return false;
  under_way_.store(false);
  return true;
}

bool SelectionSession::is_current(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  return id == current_ && under_way_.load();
}

void SelectionSession::window_opened(std::uint64_t id, const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_[label] = id;
}

bool SelectionSession::window_gone(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  const std::uint64_t id = it->second;
  windows_.erase(it);
  if (id != current_ || !under_way_.load()) return false;
  // The closing window is already erased, so only its siblings are seen. With two windows of
  // selection 3 open, the first to close answers false and the second true.
  for (const auto& [other, owner] : windows_)
    if (owner == id) return false;
  under_way_.store(false);
  return true;
}
CaptureState::CaptureState(std::shared_ptr<ScreenCapturer> c) : capturer(std::move(c)) {}

std::uint64_t Backdrops::replace(std::map<std::uint32_t, std::shared_ptr<const std::string>> pictures) {
  std::lock_guard lock(mutex_);
  pictures_ = std::move(pictures);
  return ++generation_;
}

void Backdrops::clear() {
  std::lock_guard lock(mutex_);
  // The generation stays as it is; lookups fail because the map is empty.
  pictures_.clear();
}

std::shared_ptr<const std::string> Backdrops::find(std::uint64_t generation, std::uint32_t index) const {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return nullptr;
  auto it = pictures_.find(index);
  // The shared pointer keeps the bytes alive for the caller even if replace() or clear() runs
  // meanwhile.
  return it == pictures_.end() ? nullptr : it->second;
}

std::string Backdrops::path(std::uint64_t generation, std::uint32_t index) {
  return "/capture/" + std::to_string(generation) + "/" + std::to_string(index) + ".png";
}

std::optional<std::pair<std::uint64_t, std::uint32_t>> Backdrops::parse_path(const std::string& path) {
  constexpr std::string_view prefix = "/capture/";
  constexpr std::string_view suffix = ".png";
  std::string_view p(path);
  // The prefix ends in '/', which the suffix lacks, so the two cannot overlap and both cuts stay
  // in range.
  if (!p.starts_with(prefix) || !p.ends_with(suffix)) return std::nullopt;
  p.remove_prefix(prefix.size());
  p.remove_suffix(suffix.size());
  const auto slash = p.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::uint64_t generation = 0;
  std::uint32_t index = 0;
  const std::string_view g = p.substr(0, slash), i = p.substr(slash + 1);
  auto rg = std::from_chars(g.data(), g.data() + g.size(), generation);
  auto ri = std::from_chars(i.data(), i.data() + i.size(), index);
  // from_chars stops at the first non-digit, so the end pointers must match too:
  // "/capture/7/2.png" gives 7 and 2, while "/capture/7/2x.png" is refused.
  if (g.empty() || i.empty() || rg.ec != std::errc{} || rg.ptr != g.data() + g.size() || ri.ec != std::errc{} ||
      ri.ptr != i.data() + i.size())
    return std::nullopt;
  return std::make_pair(generation, index);
}

}  // namespace halvora::capture
