// Build-time tool: packs a directory of front-end files into one table, each file
// Brotli-compressed. Writes the output only when it changed, so builds stay quick.
//   asset_packer <input_dir> <output_file>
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
#include "shell/assets/pack_writer.hpp"

namespace fs = std::filesystem;

namespace {
// Binary mode keeps the bytes as they are on disk, which images and fonts need.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Packed as "/index.html" when the input has none, so that AssetTable::resolve has a page to fall
// back to. It shows the window's label and the current path.
constexpr const char* fallback_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Halvora</title></head>"
    "<body><p id=\"label\"></p><p id=\"path\"></p><script>"
    "document.getElementById('label').textContent=(window.__HALVORA__||{}).label||'';"
    "document.getElementById('path').textContent=location.pathname;"
    "</script></body></html>";
}  // namespace

// Exit codes: 2 for a wrong argument count, 1 when compression fails or the output stream reports
// an error, 0 when the pack was written or was already up to date.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: asset_packer <input_dir> <output_file>\n";
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  std::vector<std::pair<std::string, std::string>> files;  // path, bytes
  // A missing input directory is no error: the pack then holds only the fallback page.
  if (fs::is_directory(input)) {
    for (const auto& e : fs::recursive_directory_iterator(input)) {
      if (!e.is_regular_file()) continue;
      std::string rel = "/" + fs::relative(e.path(), input).generic_string();
      files.emplace_back(rel, read_file(e.path()));
    }
  }
  if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.first == "/index.html"; }))
    files.emplace_back("/index.html", fallback_page);
  // Directory iteration has no fixed order. Sorting gives the same files the same pack bytes,
  // which the comparison with the old output relies on.
  std::sort(files.begin(), files.end());

  std::vector<halvora::shell::PackEntry> entries;
  for (auto& [path, raw] : files)
    entries.push_back({path, std::string(halvora::shell::mime_for_path(path)), std::move(raw)});
  auto written = halvora::shell::write_pack(entries, 9);
  if (!written) {
    std::cerr << "asset_packer: compression failed\n";
    return 1;
  }
  const std::string& pack = *written;
  // The old file is not opened for writing, so its modification time stays.
  if (fs::exists(output) && read_file(output) == pack) return 0;
  fs::create_directories(output.parent_path());
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(pack.data(), static_cast<std::streamsize>(pack.size()));
  return out ? 0 : 1;
}
