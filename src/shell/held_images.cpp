/*
 * Holds a bounded queue of pictures under random ids and swaps references in a request body for
 * their base64. Lookups scan the queue under the mutex and hand out shared pointers, so a picture
 * that is evicted or released meanwhile stays alive for whoever still holds it. The static parsers
 * check only the form of an id, not whether its picture is held.
 */
#include "shell/held_images.hpp"

#include <algorithm>

#include "shell/base64.hpp"
#include "shell/random_hex.hpp"

namespace halvora::shell {

namespace {
constexpr std::size_t kIdLength = 32;
constexpr std::string_view kPngSuffix = ".png";
constexpr std::string_view kPreviewSuffix = ".preview.png";
}  // namespace

bool HeldImages::is_id(std::string_view text) {
  return text.size() == kIdLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string HeldImages::put(std::string png, std::string preview) {
  std::string id = random_hex(kIdLength);
  auto shared = std::make_shared<const std::string>(std::move(png));
  // Without a preview both pointers share one string, so the picture is stored once. This has to
  // happen before `shared` is moved into the entry.
  auto small = preview.empty() ? shared : std::make_shared<const std::string>(std::move(preview));
  std::lock_guard lock(mutex_);
  entries_.push_back({id, std::move(shared), std::move(small)});
  while (entries_.size() > capacity) entries_.pop_front();
  return id;
}

std::shared_ptr<const std::string> HeldImages::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e.id == id) return e.png;
  return nullptr;
}

std::shared_ptr<const std::string> HeldImages::find_preview(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e.id == id) return e.preview;
  return nullptr;
}

void HeldImages::release(std::string_view id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
}

std::size_t HeldImages::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<HeldImages::UrlTarget> HeldImages::id_of_url(std::string_view path) {
  if (!path.starts_with(url_prefix)) return std::nullopt;
  path.remove_prefix(url_prefix.size());
  // The longer suffix is tested first because a preview name also ends in ".png"; cutting only
  // that would leave "<id>.preview", which is_id refuses.
  const bool preview = path.ends_with(kPreviewSuffix);
  const auto suffix = preview ? kPreviewSuffix : kPngSuffix;
  if (!path.ends_with(suffix)) return std::nullopt;
  path.remove_suffix(suffix.size());
  if (!is_id(path)) return std::nullopt;
  return UrlTarget{std::string(path), preview};
}

std::optional<std::string> HeldImages::id_of_reference(std::string_view text) {
  if (!text.starts_with(reference_prefix)) return std::nullopt;
  text.remove_prefix(reference_prefix.size());
  if (!is_id(text)) return std::nullopt;
  return std::string(text);
}

Result<std::string> held_image_base64(const HeldImages& images, std::string_view id) {
  // A malformed id gives the same error as one whose picture is gone.
  auto png = HeldImages::is_id(id) ? images.find(id) : nullptr;
  if (!png) return make_error("Screenshot not found: " + std::string(id));
  return base64_encode(*png);
}

Result<std::string> put_held_images(const HeldImages& images, std::string_view body, const std::vector<std::string>& ids) {
  std::string out(body);
  for (const auto& id : ids) {
    const std::string reference = std::string(HeldImages::reference_prefix) + id;
    std::size_t copies = 0;
    // Counting first lets the limit refuse the body before anything is encoded, and gives the size
    // to reserve below.
    for (std::size_t at = out.find(reference); at != std::string::npos; at = out.find(reference, at + reference.size()))
      ++copies;
    // An id the body does not name is skipped before the lookup, so a picture already released
    // causes no error unless it is referenced. An id listed twice finds no copies the second time.
    if (copies == 0) continue;
    if (copies > HeldImages::copies_per_request)
      return make_error("Request body names screenshot " + id + " more than " +
                        std::to_string(HeldImages::copies_per_request) + " times");
    auto data = held_image_base64(images, id);
    if (!data) return data.error();
    std::string next;
    next.reserve(out.size() + copies * data->size());
    std::size_t from = 0;
    // The result is built in a second string in one pass, since replacing in place would shift the
    // rest of a large body for each copy. The search runs over the old text and so does not scan
    // the inserted base64.
    for (std::size_t at; (at = out.find(reference, from)) != std::string::npos; from = at + reference.size()) {
      next.append(out, from, at - from);
      next.append(*data);
    }
    next.append(out, from);
    out = std::move(next);
  }
  return out;
}

}  // namespace halvora::shell
