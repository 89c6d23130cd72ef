/*
 * Reduces a page's suggested name to a plain file name, then finds a path for it that is not yet
 * taken. The second function joins its name to the folder unchecked, so the name must already have
 * gone through the first.
 */
#include "shell/download_name.hpp"

namespace halvora::shell {

std::string safe_download_name(std::string_view suggested) {
  // Only the last path component counts, whichever separator the page used.
  if (auto cut = suggested.find_last_of("/\\"); cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  // Bytes are compared as unsigned so that UTF-8 bytes from 0x80 up pass the test where plain char
  // is signed.
  for (unsigned char c : suggested)
    if (c >= 0x20 && c != 0x7f) name.push_back(static_cast<char>(c));
  const auto first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // File names longer than this are refused by common file systems (255 bytes).
  if (name.size() > 200) name.resize(200);
  return name.empty() ? "download" : name;
}

std::optional<std::filesystem::path> unique_download_path(
    const std::filesystem::path& dir, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& exists) {
  std::filesystem::path candidate = dir / name;
  if (!exists(candidate)) return candidate;
  const std::filesystem::path plain(name);
  // Only the last extension is split off: "a.tar.gz" becomes "a.tar (1).gz".
  const std::string stem = plain.stem().string();
  const std::string ext = plain.extension().string();
  for (unsigned n = 1; n < 10000; ++n) {
    candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!exists(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace halvora::shell
