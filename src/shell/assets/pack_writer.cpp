/*
 * Builds the whole asset pack in memory as one string. write_pack compresses each entry and
 * appends its fields, every variable-length one preceded by its size so that the reader can step
 * through.
 */
#include "shell/assets/pack_writer.hpp"

#include <brotli/encode.h>

#include <cstdint>

namespace halvora::shell {
namespace {

// Lowest byte first, as read_u32 expects: 513 is written as 01 02 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
std::optional<std::string> compress(const std::string& raw, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  // Brotli answers 0 when the bound does not fit a size_t, so a plain estimate takes its place.
  if (size == 0) size = raw.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return std::nullopt;
  // The encoder has replaced size with the real length; the rest of the buffer is cut off.
  out.resize(size);
  return out;
}

}  // namespace

std::optional<std::string> write_pack(const std::vector<PackEntry>& entries, int quality) {
  std::string pack = "HVAP0001";
  put_u32(pack, static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) {
    auto packed = compress(e.raw, quality);
    // One failed entry gives up the whole pack.
    if (!packed) return std::nullopt;
    put_u32(pack, static_cast<std::uint32_t>(e.path.size()));
    pack += e.path;
    put_u32(pack, static_cast<std::uint32_t>(e.mime.size()));
    pack += e.mime;
    put_u64(pack, e.raw.size());
    put_u64(pack, packed->size());
    pack += *packed;
  }
  return pack;
}

}  // namespace halvora::shell
