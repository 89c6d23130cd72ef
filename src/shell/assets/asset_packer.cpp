// Build-time tool: packs a directory of front-end files into one table, each file
// Brotli-compressed. Writes the output only when it changed, so builds stay quick.
//   asset_packer <input_dir> <output_file>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "shell/assets/mime.hpp"

namespace fs = std::filesystem;

namespace {
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::string compress(const std::string& raw) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::cerr << "asset_packer: compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

constexpr const char* fallback_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Halvora</title></head>"
    "<body><p id=\"label\"></p><p id=\"path\"></p><script>"
    "document.getElementById('label').textContent=(window.__HALVORA__||{}).label||'';"
    "document.getElementById('path').textContent=location.pathname;"
    "</script></body></html>";
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: asset_packer <input_dir> <output_file>\n";
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  if (fs::is_directory(input)) {
    for (const auto& e : fs::recursive_directory_iterator(input)) {
      if (!e.is_regular_file()) continue;
      std::string rel = "/" + fs::relative(e.path(), input).generic_string();
      files.emplace_back(rel, read_file(e.path()));
    }
  }
  if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.first == "/index.html"; }))
    files.emplace_back("/index.html", fallback_page);
  std::sort(files.begin(), files.end());

  std::string pack = "HVAP0001";
  put_u32(pack, static_cast<std::uint32_t>(files.size()));
  for (const auto& [path, raw] : files) {
    std::string mime(halvora::shell::mime_for_path(path));
    std::string packed = compress(raw);
    put_u32(pack, static_cast<std::uint32_t>(path.size()));
    pack += path;
    put_u32(pack, static_cast<std::uint32_t>(mime.size()));
    pack += mime;
    put_u64(pack, raw.size());
    put_u64(pack, packed.size());
    pack += packed;
  }
  if (fs::exists(output) && read_file(output) == pack) return 0;
  fs::create_directories(output.parent_path());
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(pack.data(), static_cast<std::streamsize>(pack.size()));
  return out ? 0 : 1;
}
