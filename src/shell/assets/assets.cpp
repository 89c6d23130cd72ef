/*
 * Reads an asset pack into an index and unpacks one entry per request. from_pack walks the pack
 * front to back, each read helper cutting what it took off the view, and sorts the entries by
 * path; their packed bytes still point into the pack. get finds a path by binary search and
 * decompresses it, and resolve adds the fallback page. Once unmap_after_reads has been given the
 * mapped range, get also releases those pages after each decompression.
 */
#include "shell/assets/assets.hpp"

#include <brotli/decode.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace halvora::shell {

namespace {
// Lowest byte first, whatever the machine's own order: 01 02 00 00 reads as 513. Short input
// returns false and leaves the view and the value untouched.
bool read_u32(std::string_view& in, std::uint32_t& v) {
  if (in.size() < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}
bool read_u64(std::string_view& in, std::uint64_t& v) {
  if (in.size() < 8) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(8);
  return true;
}
// Hands out a view into the pack, not a copy. The length comes from the pack itself, so it is
// checked against what is left first.
bool read_bytes(std::string_view& in, std::uint64_t n, std::string_view& out) {
  if (in.size() < n) return false;
  out = in.substr(0, n);
  in.remove_prefix(n);
  return true;
}

// Only whole pages inside the range: a page shared with the next section may hold relocated
// (written) data, which unmapping would lose.
void unmap_pages_within(std::string_view range) {
  // The start is rounded up and the end down. With pages of 4096, a range of 10000 bytes at 5000
  // gives 8192 to 12288, so one page is released; a range without a whole page releases none.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(range.data());
  const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
  const std::uintptr_t end = (first + range.size()) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}
}  // namespace

// One short read fails the whole pack, so a table is not returned half filled.
Result<AssetTable> AssetTable::from_pack(std::string_view in) {
  if (in.substr(0, 8) != "HVAP0001") return make_error("asset pack: bad header");
  in.remove_prefix(8);
  std::uint32_t count = 0;
  if (!read_u32(in, count)) return make_error("asset pack: truncated");
  AssetTable t;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t n = 0;
    std::string_view path, mime, packed;
    std::uint64_t raw = 0, size = 0;
    if (!read_u32(in, n) || !read_bytes(in, n, path) || !read_u32(in, n) || !read_bytes(in, n, mime) ||
        !read_u64(in, raw) || !read_u64(in, size) || !read_bytes(in, size, packed))
      return make_error("asset pack: truncated");
    t.entries_.push_back(Entry{std::string(path), std::string(mime), raw, packed});
  }
  // The binary search in get needs this order; the pack's own order is not relied on.
  std::sort(t.entries_.begin(), t.entries_.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return t;
}

std::optional<Asset> AssetTable::get(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const Entry& e, std::string_view p) { return e.path < p; });
  if (it == entries_.end() || it->path != path) return std::nullopt;
  Asset a;
  a.mime = it->mime;
  a.bytes.resize(it->raw_size);
  // Goes in as the room in the buffer and comes back as the number of bytes written.
  std::size_t out_size = a.bytes.size();
  auto r = BrotliDecoderDecompress(it->packed.size(), reinterpret_cast<const std::uint8_t*>(it->packed.data()),
                                   &out_size, reinterpret_cast<std::uint8_t*>(a.bytes.data()));
  // Done before the result is checked, so a failed decompression releases the pages too. The asset
  // has its own copy of the bytes by now.
  if (!mapped_.empty()) unmap_pages_within(mapped_);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != it->raw_size) return std::nullopt;
  return a;
}

void AssetTable::unmap_after_reads(std::string_view mapped_pack) {
  mapped_ = mapped_pack;
  unmap_pages_within(mapped_);  // the index walk touched all of it
}

// Empty only when the index page itself is missing or cannot be unpacked.
std::optional<Asset> AssetTable::resolve(std::string_view path) const {
  if (path.empty() || path == "/") return get("/index.html");
  if (auto a = get(path)) return a;
  return get("/index.html");
}

}  // namespace halvora::shell
