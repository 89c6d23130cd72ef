#pragma once
// PNG pictures the back end keeps for the pages, so that a screenshot crosses the bridge
// as a short reference instead of megabytes of base64. A page shows one from its URL on
// the app origin and names it in a request; the back end puts the bytes in. Thread-safe.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace halvora::shell {

class HeldImages {
 public:
  // The overlay chat holds up to six attachments and the live call one, with one
  // screenshot on its way: more than this many and the oldest goes.
  static constexpr std::size_t capacity = 8;
  // What a page writes where the picture's base64 would stand: the prefix and the id.
  static constexpr std::string_view reference_prefix = "held-image:";
  static constexpr std::string_view url_prefix = "/held/";
  // A request carries a picture once or twice (a provider's format may repeat it); one
  // reference repeated in a body must not grow it without end.
  static constexpr std::size_t copies_per_request = 4;

  // Keeps `png`, with the smaller `preview` the pages show (none: the picture itself), and
  // answers its id: 32 random hex digits, not guessable by a page.
  std::string put(std::string png, std::string preview = {});
  std::shared_ptr<const std::string> find(std::string_view id) const;
  std::shared_ptr<const std::string> find_preview(std::string_view id) const;
  // Drops the picture; an unknown id is no error (the picture may be gone already).
  void release(std::string_view id);
  std::size_t size() const;

  // The id of "/held/<id>.png" (the picture) or "/held/<id>.preview.png", with whether
  // it is the preview; nothing for any other path.
  struct UrlTarget {
    std::string id;
    bool preview = false;
  };
  static std::optional<UrlTarget> id_of_url(std::string_view path);
  // The id of "held-image:<id>", or nothing for any other text.
  static std::optional<std::string> id_of_reference(std::string_view text);
  static bool is_id(std::string_view text);

 private:
  struct Entry {
    std::string id;
    std::shared_ptr<const std::string> png;
    std::shared_ptr<const std::string> preview;
  };
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;  // oldest first
};

// The base64 of the held picture `id`, or "Screenshot not found: <id>" once it is gone.
Result<std::string> held_image_base64(const HeldImages& images, std::string_view id);

// `body` with every reference to one of `ids` replaced by that picture's base64. Only the
// named pictures are put in; text that merely looks like a reference to another stays.
// A body naming one picture more than copies_per_request times is refused.
Result<std::string> put_held_images(const HeldImages& images, std::string_view body, const std::vector<std::string>& ids);

}  // namespace halvora::shell
