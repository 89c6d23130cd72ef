#include "shell/assets/assets.hpp"

extern "C" const char halvora_assets_begin[];
extern "C" const char halvora_assets_end[];
extern "C" const char halvora_icon_begin[];
extern "C" const char halvora_icon_end[];

namespace halvora::shell {

const AssetTable& AssetTable::embedded() {
  static const AssetTable table = [] {
    auto t = from_pack(
        std::string_view(halvora_assets_begin, static_cast<std::size_t>(halvora_assets_end - halvora_assets_begin)));
    return t ? std::move(*t) : AssetTable{};
  }();
  return table;
}

std::string_view AssetTable::embedded_icon() {
  return {halvora_icon_begin, static_cast<std::size_t>(halvora_icon_end - halvora_icon_begin)};
}

}  // namespace halvora::shell
