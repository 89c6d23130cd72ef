#pragma once
// The small copy of a screenshot that the pages show: decoding a 4K PNG in the page costs
// more than the whole capture, and the boxes that show it are a few hundred pixels wide.
#include <cstdint>

#include "capture/capture_state.hpp"

namespace halvora::capture {

// Pictures up to this size are their own preview.
inline constexpr std::uint32_t kPreviewWidth = 640;
inline constexpr std::uint32_t kPreviewHeight = 360;

// `image` shrunk by the smallest whole factor that fits it in `max_width` x `max_height`:
// each pixel the rounded mean of its factor x factor block (blocks at the right and bottom
// edges take what is there). A picture that fits already comes back unchanged.
CapturedImage shrink_to_fit(const CapturedImage& image, std::uint32_t max_width = kPreviewWidth,
                            std::uint32_t max_height = kPreviewHeight);

}  // namespace halvora::capture
