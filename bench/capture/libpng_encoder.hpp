#pragma once
// The libpng encoder the screenshots used before, kept as the benchmarks' baseline.
#include <string>

#include "capture/capture_state.hpp"

namespace halvora::capture::bench {

enum class LibpngFilter { sub, all };

// 8-bit RGBA PNG of the whole picture at zlib `level`.
Result<std::string> libpng_encode(const CapturedImage& image, int level, LibpngFilter filter);

}  // namespace halvora::capture::bench
