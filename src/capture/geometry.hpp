#pragma once
// Pure geometry of the capture commands: crop clamping, the monitor under a window and
// the placement of the selection windows. All sums and products run in 64 bits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_state.hpp"
#include "shell/platform/window_system.hpp"

namespace halvora::capture {

// A monitor as the screen-capture facility lists it (physical pixels of the desktop).
struct CaptureMonitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
  std::string name;
};

struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelRect&) const = default;
};

// Moves a selection onto a picture of width x height: a start past an edge lands on
// the last column/row, an overrun is cut at the edge. Zero sizes are refused.
Result<PixelRect> clamp_selection(const SelectionCoords& coords, std::uint32_t width, std::uint32_t height);

// Edges and centre in physical desktop pixels, held at INT32_MAX.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t centre_x = 0;
  std::int32_t centre_y = 0;
  bool operator==(const ScreenRect&) const = default;
};
ScreenRect make_screen_rect(std::int32_t x, std::int32_t y, std::uint64_t width, std::uint64_t height);
ScreenRect monitor_rect(const CaptureMonitor& monitor);

// The answers of the window questions, in the order they are asked.
struct WindowAnswers {
  Result<std::optional<shell::Monitor>> current_monitor = std::optional<shell::Monitor>{};
  Result<std::optional<shell::Monitor>> primary_monitor = std::optional<shell::Monitor>{};
  Result<shell::PhysicalPosition> outer_position = shell::PhysicalPosition{};
  Result<shell::PhysicalSize> outer_size = shell::PhysicalSize{};
};
// The window's own rectangle; when its geometry is unknown, that of its current
// monitor, else the primary one, else all zero.
ScreenRect window_rect(const WindowAnswers& answers);

// Index of the monitor sharing the largest area with the window (first on ties),
// or, with no overlap at all, the one whose centre is nearest (first on ties).
std::optional<std::size_t> choose_target_monitor(const ScreenRect& window, const std::vector<CaptureMonitor>& monitors);

// Where a selection window goes: logical geometry, and the physical position the
// window system is given.
struct OverlayGeometry {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  shell::PhysicalPosition position;
};
// `layout` is the window system's entry for the same index, when there is one.
OverlayGeometry overlay_geometry(const CaptureMonitor& monitor, const shell::Monitor* layout);

}  // namespace halvora::capture
