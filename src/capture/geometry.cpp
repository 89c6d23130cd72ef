/*
 * Turns monitors and windows into rectangles of one kind, so that a window can be matched to the
 * monitor it overlaps most or lies nearest to. It also fits a selection into a picture and works
 * out where a selection window is placed. Everything here is a pure calculation on its arguments,
 * with no shared state.
 */
#include "capture/geometry.hpp"

#include <cmath>
#include <limits>

namespace halvora::capture {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

// Only the top needs a limit: a 32-bit start plus a size that is not negative cannot fall below
// INT32_MIN.
std::int32_t held(std::int64_t v) { return static_cast<std::int32_t>(std::min(v, kMax)); }

ScreenRect rect_of(const shell::Monitor& m) {
  return make_screen_rect(m.position.x, m.position.y, m.size.width, m.size.height);
}

}  // namespace

Result<PixelRect> clamp_selection(const SelectionCoords& c, std::uint32_t width, std::uint32_t height) {
  if (c.width == 0 || c.height == 0) return make_error("Invalid selection dimensions");
  PixelRect r;
  // On a picture 1920 wide, x 1900 with width 100 becomes 1900 and 20, and x 5000 becomes 1919
  // with width 1. The start is fixed first so that the subtraction below cannot wrap.
  r.x = std::min(c.x, width == 0 ? 0u : width - 1);
  r.width = std::min(c.width, width - r.x);
  r.y = std::min(c.y, height == 0 ? 0u : height - 1);
  r.height = std::min(c.height, height - r.y);
  return r;
}

ScreenRect make_screen_rect(std::int32_t x, std::int32_t y, std::uint64_t width, std::uint64_t height) {
  // Capping the size before adding keeps the sums far inside 64 bits.
  const std::int64_t w = std::min<std::uint64_t>(width, kMax);
  const std::int64_t h = std::min<std::uint64_t>(height, kMax);
  ScreenRect r;
  r.left = x;
  r.top = y;
  r.right = held(x + w);
  r.bottom = held(y + h);
  r.centre_x = held(x + w / 2);
  r.centre_y = held(y + h / 2);
  return r;
}

ScreenRect monitor_rect(const CaptureMonitor& m) { return make_screen_rect(m.x, m.y, m.width, m.height); }

ScreenRect window_rect(const WindowAnswers& a) {
  if (a.outer_position && a.outer_size)
    return make_screen_rect(a.outer_position->x, a.outer_position->y, a.outer_size->width, a.outer_size->height);
  // Two checks: the question must have succeeded and must have named a monitor.
  if (a.current_monitor && *a.current_monitor) return rect_of(**a.current_monitor);
  if (a.primary_monitor && *a.primary_monitor) return rect_of(**a.primary_monitor);
  return ScreenRect{};
}

std::optional<std::size_t> choose_target_monitor(const ScreenRect& w, const std::vector<CaptureMonitor>& monitors) {
  std::optional<std::size_t> best;
  std::uint64_t best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const ScreenRect m = monitor_rect(monitors[i]);
    // Widened before subtracting, since edges of opposite sign can differ by more than 32 bits
    // hold. A gap or a mere touch gives zero or less.
    const std::int64_t ow = std::int64_t{std::min(w.right, m.right)} - std::max(w.left, m.left);
    const std::int64_t oh = std::int64_t{std::min(w.bottom, m.bottom)} - std::max(w.top, m.top);
    if (ow <= 0 || oh <= 0) continue;
    const std::uint64_t area = static_cast<std::uint64_t>(ow) * static_cast<std::uint64_t>(oh);
    if (area > best_area) {
      best_area = area;
      best = i;
    }
  }
  if (best) return best;
  // dx and dy reach 2^32, so the sum of squares needs more than 64 bits.
  unsigned __int128 best_distance = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const ScreenRect m = monitor_rect(monitors[i]);
    const __int128 dx = std::int64_t{w.centre_x} - m.centre_x;
    const __int128 dy = std::int64_t{w.centre_y} - m.centre_y;
    const auto d = static_cast<unsigned __int128>(dx * dx + dy * dy);
    // The first monitor is taken whatever its distance; an empty list leaves the answer empty.
    if (!best || d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

OverlayGeometry overlay_geometry(const CaptureMonitor& monitor, const shell::Monitor* layout) {
  OverlayGeometry g;
  if (!layout) {
    g.x = monitor.x;
    g.y = monitor.y;
    g.width = monitor.width;
    g.height = monitor.height;
    g.position = {monitor.x, monitor.y};
    return g;
  }
  double scale = layout->scale_factor;
  // An unusable scale counts as 1, which keeps the divisions below finite.
  if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
  g.x = layout->position.x / scale;
  g.y = layout->position.y / scale;
  g.width = layout->size.width / scale;
  g.height = layout->size.height / scale;
  // Stays physical while the fields above are logical: at scale 2, x 3840 gives g.x 1920 but
  // position.x 3840.
  g.position = layout->position;
  return g;
}

}  // namespace halvora::capture
