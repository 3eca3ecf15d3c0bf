/*
 * Computes with reserved screen edges: what the struts leave of a rectangle, which strut a left
 * strip needs, and which monitor can carry that strip. A strut's start and end are both inclusive
 * while a Rect's right and bottom are exclusive, which is where the - 1 terms come from. free_area
 * applies the struts one after another to the same shrinking rectangle.
 */
#include "dock/strut_area.h"

#include <algorithm>
#include <limits>

namespace kelo::dock {
namespace {

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Whether [start, end] (a strut's extent along its edge) meets [low, high].
bool overlaps(std::int64_t start, std::int64_t end, std::int64_t low, std::int64_t high) {
  return start <= high && end >= low;
}

}  // namespace

Strut whole_edge_strut(std::span<const std::int64_t, 4> edges, ScreenSize root) {
  return Strut{edges[0], edges[1],        edges[2], edges[3],       0, root.height - 1,
               0,        root.height - 1, 0,        root.width - 1, 0, root.width - 1};
}

Rect free_area(Rect area, std::span<const Strut> struts, ScreenSize root) {
  // Each edge moves inward at most to the opposite edge: a strut that covers
  // the whole area leaves it empty.
  for (const Strut& s : struts) {
    // Struts count from the root's edges, not the area's. A left strut of 60 does not reach an
    // area starting at 1920, and a right strut of 60 on a root 3840 wide puts the edge at 3780.
    const std::int64_t left = s[0];
    const std::int64_t right_edge = root.width - s[1];
    const std::int64_t top = s[2];
    const std::int64_t bottom_edge = root.height - s[3];
    if (s[0] > 0 && left > area.left && overlaps(s[4], s[5], area.top, area.bottom - 1)) {
      area.left = clamp32(std::min<std::int64_t>(left, area.right));
    }
    if (s[1] > 0 && right_edge < area.right && overlaps(s[6], s[7], area.top, area.bottom - 1)) {
      area.right = clamp32(std::max<std::int64_t>(right_edge, area.left));
    }
    if (s[2] > 0 && top > area.top && overlaps(s[8], s[9], area.left, area.right - 1)) {
      area.top = clamp32(std::min<std::int64_t>(top, area.bottom));
    }
    if (s[3] > 0 && bottom_edge < area.bottom && overlaps(s[10], s[11], area.left, area.right - 1)) {
      area.bottom = clamp32(std::max<std::int64_t>(bottom_edge, area.top));
    }
  }
  return area;
}

Strut left_strip_strut(const Rect& strip) {
  // Parts of the strip at negative coordinates count as 0. A strip from (0, 0) to (400, 1080)
  // gives left 400 along rows 0 to 1079.
  const auto value = [](std::int64_t v) { return std::max<std::int64_t>(v, 0); };
  return Strut{value(strip.right), 0, 0, 0, value(strip.top), value(std::int64_t{strip.bottom} - 1), 0, 0, 0, 0, 0, 0};
}

Rect dock_monitor(const Rect& primary, std::span<const Rect> monitors) {
  std::int32_t screen_left = primary.left;
  for (const Rect& m : monitors) screen_left = std::min(screen_left, m.left);
  if (primary.left == screen_left) return primary;
  const auto shared_rows = [&](const Rect& m) {
    // Monitors with no common rows would give a negative number; 0 makes them all equal, and the
    // first one then wins.
    return std::max<std::int64_t>(0, std::int64_t{std::min(m.bottom, primary.bottom)} - std::max(m.top, primary.top));
  };
  const Rect* best = nullptr;
  for (const Rect& m : monitors) {
    if (m.left == screen_left && (!best || shared_rows(m) > shared_rows(*best))) best = &m;
  }
  // Never null: the primary is not at screen_left here, so that value came from an entry of
  // `monitors`, and the loop has met it.
  return *best;
}

}  // namespace kelo::dock
