// The asset table over a pack mapped from a file, as the executable's own pack is: its pages
// are unmapped after each read, and every read must still give the packed bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/assets/assets.hpp"
#include "shell/assets/pack_writer.hpp"
#include "shell/unique_fd.hpp"

namespace halvora::shell {
namespace {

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
  const std::vector<PackEntry> files = {
      {"/index.html", "text/html", "<!doctype html><div id=\"root\"></div>"},
      {"/assets/a.js", "text/javascript", noise(10000, 1)},
      {"/assets/b.js", "text/javascript", noise(3, 2)},
      {"/assets/c.js", "text/javascript", noise(20000, 3)},
  };
  const auto written = write_pack(files, 1);
  ASSERT_TRUE(written);
  const std::string& pack = *written;
  char name[] = "/tmp/halvora-assets-XXXXXX";
  const UniqueFd fd(mkstemp(name));
  ASSERT_TRUE(fd);
  ASSERT_EQ(write(fd.get(), pack.data(), pack.size()), static_cast<ssize_t>(pack.size()));
  MappedFile file;
  file.size = pack.size();
  file.base = mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  std::remove(name);
  ASSERT_NE(file.base, MAP_FAILED);

  // Offset by a few bytes, so the pack starts and ends inside pages as in the executable.
  const std::string_view mapped(static_cast<const char*>(file.base) + 5, file.size - 5 - 3);
  const std::string_view whole(static_cast<const char*>(file.base), file.size);
  auto table = AssetTable::from_pack(whole);
  ASSERT_TRUE(table) << table.error().message;
  table->unmap_after_reads(mapped);
  for (int round = 0; round < 2; ++round)
    for (const auto& f : files) {
      auto asset = table->get(f.path);
      ASSERT_TRUE(asset) << f.path;
      EXPECT_EQ(asset->bytes, f.raw) << f.path << " in round " << round;
    }
  EXPECT_EQ(table->resolve("/chats")->bytes, files[0].raw);
}

}  // namespace
}  // namespace halvora::shell
