// The asset table over a pack mapped from a file, as the executable's own pack is: its pages
// are unmapped after each read, and every read must still give the packed bytes.
#include <brotli/encode.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/assets/assets.hpp"

namespace halvora::shell {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
std::string compress(const std::string& raw) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Bytes that do not compress, so entries span several pages and share pages at their ends.
std::string noise(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

struct MappedFile {
  void* base = MAP_FAILED;
  std::size_t size = 0;
  ~MappedFile() {
    if (base != MAP_FAILED) munmap(base, size);
  }
};

TEST(AssetTable, ReadsStayIntactWhenThePackIsUnmappedAfterEachRead) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/assets/a.js", noise(10000, 1)},
      {"/assets/b.js", noise(3, 2)},
      {"/assets/c.js", noise(20000, 3)},
  };
  std::string pack = "HVAP0001";
  put_u32(pack, static_cast<std::uint32_t>(files.size()));
  for (const auto& [path, raw] : files) {
    const std::string packed = compress(raw);
    put_u32(pack, static_cast<std::uint32_t>(path.size()));
    pack += path;
    put_u32(pack, 15);
    pack += "text/javascript";
    put_u64(pack, raw.size());
    put_u64(pack, packed.size());
    pack += packed;
  }
  char name[] = "/tmp/halvora-assets-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, pack.data(), pack.size()), static_cast<ssize_t>(pack.size()));
  MappedFile file;
  file.size = pack.size();
  file.base = mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  std::remove(name);
  ASSERT_NE(file.base, MAP_FAILED);

  // Offset by a few bytes, so the pack starts and ends inside pages as in the executable.
  const std::string_view mapped(static_cast<const char*>(file.base) + 5, file.size - 5 - 3);
  const std::string_view whole(static_cast<const char*>(file.base), file.size);
  auto table = AssetTable::from_pack(whole);
  ASSERT_TRUE(table) << table.error().message;
  table->unmap_after_reads(mapped);
  for (int round = 0; round < 2; ++round)
    for (const auto& [path, raw] : files) {
      auto asset = table->get(path);
      ASSERT_TRUE(asset) << path;
      EXPECT_EQ(asset->bytes, raw) << path << " in round " << round;
    }
  EXPECT_EQ(table->resolve("/chats")->bytes, files[0].second);
}

}  // namespace
}  // namespace halvora::shell
