#pragma once

// How X11 desktops reserve screen edges (_NET_WM_STRUT_PARTIAL), as plain
// arithmetic: the X11 platform reads and writes the properties, the
// simulated shell in the tests uses the same rules.

#include <array>
#include <cstdint>
#include <span>

#include "dock/geometry.h"

namespace kelo::dock {

// The twelve values of _NET_WM_STRUT_PARTIAL, counted from the root window's
// edges: left, right, top, bottom, then the start and end of each along its
// edge (left_start_y, left_end_y, right_start_y, right_end_y, top_start_x,
// top_end_x, bottom_start_x, bottom_end_x).
using Strut = std::array<std::int64_t, 12>;

struct ScreenSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The older _NET_WM_STRUT (left, right, top, bottom) reserves along the whole edge.
Strut whole_edge_strut(std::span<const std::int64_t, 4> edges, ScreenSize root);

// The part of `area` that the struts leave free; empty (zero width or height)
// when they cover it. A strut that runs beside the area rather than into it
// (its extent along the edge misses the area) is ignored.
Rect free_area(Rect area, std::span<const Strut> struts, ScreenSize root);

// The strut that reserves `strip` on the screen's left edge: from the screen's
// left edge to the strip's right edge, along the strip's own height.
Strut left_strip_strut(const Rect& strip);

// The monitor to dock on: the primary one when it holds the screen's left
// edge, else the one that does. A left strut counts from the screen's left
// edge, so a strip on an inner edge would reserve every monitor left of it
// as well. Of several monitors at that edge, the one sharing the most rows
// with the primary.
Rect dock_monitor(const Rect& primary, std::span<const Rect> monitors);

}  // namespace kelo::dock
