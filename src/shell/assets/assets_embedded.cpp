/*
 * Gives access to the asset pack and the icon linked into the executable, each lying between a
 * begin and an end symbol. The table is built once, on the first call of embedded; a pack that
 * cannot be read leaves it empty.
 */
#include "shell/assets/assets.hpp"

extern "C" const char halvora_assets_begin[];
extern "C" const char halvora_assets_end[];
extern "C" const char halvora_icon_begin[];
extern "C" const char halvora_icon_end[];

namespace halvora::shell {

const AssetTable& AssetTable::embedded() {
  static const AssetTable table = [] {
    const std::string_view pack(halvora_assets_begin,
                                static_cast<std::size_t>(halvora_assets_end - halvora_assets_begin));
    auto t = from_pack(pack);
    if (!t) return AssetTable{};
    t->unmap_after_reads(pack);
    return std::move(*t);
  }();
  return table;
}

std::string_view AssetTable::embedded_icon() {
  return {halvora_icon_begin, static_cast<std::size_t>(halvora_icon_end - halvora_icon_begin)};
}

}  // namespace halvora::shell
