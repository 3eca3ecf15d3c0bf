#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelo::dock {

// A window rectangle in screen coordinates, physical pixels.
struct Geometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// A rectangle given by its edges, the way the shell and the monitor queries
// speak. Kept apart from Geometry because converting between the two can
// overflow and every such conversion must be checked.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// True when x + width and y + height both fit in a signed 32-bit integer.
bool edges_fit(const Geometry& geometry);

// The Geometry of an edge rectangle, or nothing when its width or height is
// not positive or does not fit in 32 bits.
std::optional<Geometry> to_geometry(const Rect& rect);

// Rect of a Geometry whose edges fit (callers check edges_fit first).
Rect to_rect(const Geometry& geometry);

// The dock width for a requested width when the shell offers `available`
// pixels on the left edge: at most half of it (at least 1), and at least 240
// or that half, whichever is smaller.
std::int32_t clamp_dock_width(std::int32_t requested, std::int32_t available);

// The rectangle shrunk to the area's size and moved so it lies wholly inside.
Geometry fit_into(Geometry rect, const Geometry& area);

// Where the free window goes back after the dock: exactly where it was while
// its top edge can still be grabbed inside the area (a window left hanging
// past the bottom or a side edge stays so), else fitted into the area (its
// monitor went away or shrank meanwhile).
Geometry restored_floating(const Geometry& floating, const Geometry& area);

// Which of `monitors` (their whole rectangles) is nearest to `rect`: the one
// whose rectangle lies closest to the rectangle's centre, the first of equals;
// nothing when there is no monitor.
std::optional<std::size_t> nearest_monitor(const Geometry& rect, std::span<const Rect> monitors);

}  // namespace kelo::dock
