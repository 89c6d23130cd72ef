#pragma once
// The embedded front end: a table keyed by path, stored compressed, served
// decompressed. Paths that are not in the table answer "/index.html", so client-side
// routes load the application.
#include <optional>
#include <string>
#include <string_view>

#include "shell/platform/window_system.hpp"

namespace halvora::shell {

class AssetTable {
 public:
  // Reads a pack produced by asset_packer. The bytes must outlive the table.
  static Result<AssetTable> from_pack(std::string_view pack);
  // The pack linked into the executable.
  static const AssetTable& embedded();
  // The application icon (PNG) linked into the executable.
  static std::string_view embedded_icon();

  std::optional<Asset> get(std::string_view path) const;      // exact key only
  std::optional<Asset> resolve(std::string_view path) const;  // with the index fallback
  std::size_t size() const { return entries_.size(); }
  // For a pack mapped read-only from a file (the executable): after each read its pages are
  // unmapped again, as the kernel keeps them cached and the next read maps them back. At rest
  // the pack then holds no memory of the process. Never for bytes on the heap.
  void unmap_after_reads(std::string_view mapped_pack);

 private:
  struct Entry {
    std::string path;
    std::string mime;
    std::uint64_t raw_size;
    std::string_view packed;
  };
  std::vector<Entry> entries_;  // sorted by path
  std::string_view mapped_;
};

}  // namespace halvora::shell
