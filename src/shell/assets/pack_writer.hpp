#pragma once
// The writing side of the asset pack that AssetTable::from_pack reads: "HVAP0001", the entry
// count, then per entry its path, type, raw size, packed size and Brotli-packed bytes.
#include <optional>
#include <string>
#include <vector>

namespace halvora::shell {

struct PackEntry {
  std::string path;
  std::string mime;
  std::string raw;
};

// Entries in the order given; nullopt when compression fails. `quality` is Brotli's (0-11).
std::optional<std::string> write_pack(const std::vector<PackEntry>& entries, int quality);

}  // namespace halvora::shell
