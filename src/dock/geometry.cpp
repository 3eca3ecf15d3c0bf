/*
 * Does the rectangle arithmetic of the dock: converting between edges and sizes, bounding the dock
 * width, and finding a place and a monitor for a floating window. Coordinates are added and
 * subtracted in 64 bits, then checked or clamped before they are narrowed. to_rect is the
 * exception: it adds in 32 bits and relies on edges_fit having passed.
 */
#include "dock/geometry.h"

#include <algorithm>
#include <limits>

namespace kelo::dock {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();

bool fits(std::int64_t value) { return value >= kMin && value <= kMax; }

}  // namespace

bool edges_fit(const Geometry& geometry) {
  return fits(std::int64_t{geometry.x} + geometry.width) && fits(std::int64_t{geometry.y} + geometry.height);
}

std::optional<Geometry> to_geometry(const Rect& rect) {
  // Edges at the two ends of the 32-bit range are 4294967295 apart, which only 64 bits can hold;
  // such a width is then refused.
  const std::int64_t width = std::int64_t{rect.right} - rect.left;
  const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
  if (width <= 0 || height <= 0 || width > kMax || height > kMax) return std::nullopt;
  return Geometry{rect.left, rect.top, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

Rect to_rect(const Geometry& geometry) {
  return Rect{geometry.x, geometry.y, geometry.x + geometry.width, geometry.y + geometry.height};
}

std::int32_t clamp_dock_width(std::int32_t requested, std::int32_t available) {
  // With 1920 offered, half is 960 and lower 240: a request of 1200 gives 960, one of 100 gives
  // 240. With 400 offered, both bounds are 200, so the result is 200 for any request; std::clamp
  // needs lower not to exceed half.
  const std::int32_t half = std::max(available / 2, 1);
  const std::int32_t lower = std::min(240, half);
  return std::clamp(requested, lower, half);
}

Geometry fit_into(Geometry rect, const Geometry& area) {
  rect.width = std::min(rect.width, area.width);
  rect.height = std::min(rect.height, area.height);
  // Computed in 64 bits: area.x + area.width - rect.width cannot overflow there,
  // and the result lies between area.x and area.x + area.width - 1.
  const auto place = [](std::int32_t pos, std::int32_t start, std::int32_t length, std::int32_t size) {
    // With start 0, length 1920 and size 800 the last position that fits is 1120, so 1500 becomes
    // 1120.
    const std::int64_t last = std::int64_t{start} + length - size;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(pos, start, std::max<std::int64_t>(start, last)));
  };
  rect.x = place(rect.x, area.x, area.width, rect.width);
  rect.y = place(rect.y, area.y, area.height, rect.height);
  return rect;
}

Geometry restored_floating(const Geometry& floating, const Geometry& area) {
  // Enough of the top edge to take hold of with the pointer.
  constexpr std::int64_t kGrip = 48;
  const std::int64_t top = floating.y;
  const std::int64_t area_bottom = std::int64_t{area.y} + area.height;
  const std::int64_t overlap =
      std::min<std::int64_t>(std::int64_t{floating.x} + floating.width, std::int64_t{area.x} + area.width) -
      std::max<std::int64_t>(floating.x, area.x);
  // In an area 1920 wide starting at 0, a window 800 wide at x = 1800 shows 120 pixels and stays;
  // at x = 1890 it shows 30, fewer than 48, and is fitted in. A window narrower than 48 must show
  // its full width.
  const bool reachable = top >= area.y && top + kGrip <= area_bottom &&
                         overlap >= std::min<std::int64_t>(kGrip, floating.width) && floating.width > 0 &&
                         floating.height > 0;
  return reachable ? floating : fit_into(floating, area);
}

std::optional<std::size_t> nearest_monitor(const Geometry& rect, std::span<const Rect> monitors) {
  const std::int64_t cx = std::int64_t{rect.x} + rect.width / 2;
  const std::int64_t cy = std::int64_t{rect.y} + rect.height / 2;
  std::optional<std::size_t> best;
  std::int64_t best_distance = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Rect& m = monitors[i];
    // Zero while the centre lies inside. The right edge is exclusive, hence the + 1: a centre at
    // 2000 is 81 from the last pixel, 1919, of a monitor ending at 1920.
    const std::int64_t dx = std::max<std::int64_t>({m.left - cx, 0, cx - m.right + 1});
    const std::int64_t dy = std::max<std::int64_t>({m.top - cy, 0, cy - m.bottom + 1});
    const std::int64_t distance = dx * dx + dy * dy;
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace kelo::dock
