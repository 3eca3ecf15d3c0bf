#include "dock/geometry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

namespace kelo::dock {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct ClampCase {
  std::int32_t available;
  std::int32_t requested;
  std::int32_t expected;
};

TEST(ClampDockWidth, KeepsTheWidthBetweenTheLowerLimitAndHalfTheEdge) {
  const ClampCase cases[] = {
      {1920, 100, 240},
      {1920, 2000, 960},
      {1920, 500, 500},
      {1920, 240, 240},
      {1920, 960, 960},
      // Below 480 the half is smaller than 240 and wins whatever is asked.
      {300, 1000, 150},
      {300, 1, 150},
      {479, 239, 239},
      {480, 1, 240},
      // Tiny edges still give a width of at least 1.
      {1, 50, 1},
      {2, 50, 1},
      {3, 50, 1},
      {1920, kMax, 960},
  };
  for (const ClampCase& c : cases) {
    EXPECT_EQ(clamp_dock_width(c.requested, c.available), c.expected)
        << "available " << c.available << ", requested " << c.requested;
  }
}

TEST(FitInto, ShrinksAndMovesTheRectangleIntoTheArea) {
  const Geometry area{1920, 0, 1280, 984};
  struct Case {
    Geometry rect;
    Geometry expected;
  };
  const Case cases[] = {
      {{2000, 100, 340, 780}, {2000, 100, 340, 780}},  // already inside
      {{1800, -50, 340, 780}, {1920, 0, 340, 780}},    // sticks out left and top
      {{3100, 900, 340, 780}, {2860, 204, 340, 780}},  // sticks out right and bottom
      {{0, 0, 4000, 3000}, {1920, 0, 1280, 984}},      // larger than the area
  };
  for (const Case& c : cases) {
    const Geometry fitted = fit_into(c.rect, area);
    EXPECT_EQ(fitted, c.expected) << fitted.x << "," << fitted.y << " " << fitted.width << "x" << fitted.height;
  }
}

TEST(RestoredFloating, KeepsAWindowThatCanStillBeGrabbedAndFitsTheRest) {
  const Geometry area{0, 0, 1600, 900};
  struct Case {
    Geometry floating;
    Geometry expected;
  };
  const Case cases[] = {
      {{100, 100, 340, 780}, {100, 100, 340, 780}},    // inside
      {{100, 400, 340, 780}, {100, 400, 340, 780}},    // hangs past the bottom edge
      {{1400, 100, 340, 780}, {1400, 100, 340, 780}},  // hangs past the right edge
      {{-200, 100, 340, 780}, {-200, 100, 340, 780}},  // hangs past the left edge
      {{100, 852, 340, 780}, {100, 852, 340, 780}},    // the top edge just grabbable
      {{100, 853, 340, 780}, {100, 120, 340, 780}},    // the top edge out of reach below
      {{100, -10, 340, 780}, {100, 0, 340, 780}},      // the top edge above the area
      {{1553, 100, 340, 780}, {1260, 100, 340, 780}},  // too little of it left on the area
      {{3000, 100, 340, 780}, {1260, 100, 340, 780}},  // on a monitor that went away
      {{0, 0, 1000, 1200}, {0, 0, 1000, 1200}},        // taller than the area, as it was
      {{0, 880, 4000, 3000}, {0, 0, 1600, 900}},       // larger, and out of reach
  };
  for (const Case& c : cases) {
    const Geometry restored = restored_floating(c.floating, area);
    EXPECT_EQ(restored, c.expected) << c.floating.x << "," << c.floating.y << " -> " << restored.x << "," << restored.y
                                    << " " << restored.width << "x" << restored.height;
  }
}

TEST(NearestMonitor, PicksTheMonitorClosestToTheRectanglesCentre) {
  // A wide primary and a shorter monitor on its right.
  const Rect monitors[] = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  struct Case {
    Geometry rect;
    std::size_t expected;
  };
  const Case cases[] = {
      {{100, 100, 340, 780}, 0},    // inside the first
      {{2000, 100, 340, 780}, 1},   // inside the second
      {{1800, 100, 340, 780}, 1},   // across both, its centre on the second
      {{1749, 100, 340, 780}, 0},   // its centre on the last column of the first
      {{1750, 100, 340, 780}, 1},   // its centre on the first column of the second
      {{2500, 1040, 200, 100}, 1},  // below the second, nearer to it than to the first
      {{-5000, 500, 100, 100}, 0},  // far off the left
      {{5000, 2000, 100, 100}, 1},  // far off the bottom right
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_monitor(c.rect, monitors), c.expected) << c.rect.x << "," << c.rect.y;
  }
  // Mirrored monitors: the first of equals.
  const Rect mirrored[] = {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
  EXPECT_EQ(nearest_monitor(Geometry{100, 100, 340, 780}, mirrored), 0u);
  EXPECT_FALSE(nearest_monitor(Geometry{100, 100, 340, 780}, {}));
}

TEST(RectConversion, RefusesEmptyAndOverflowingRectangles) {
  EXPECT_EQ(to_geometry(Rect{10, 20, 110, 220}), (Geometry{10, 20, 100, 200}));
  EXPECT_FALSE(to_geometry(Rect{10, 20, 10, 220}));     // no width
  EXPECT_FALSE(to_geometry(Rect{10, 20, 110, 19}));     // negative height
  EXPECT_FALSE(to_geometry(Rect{-kMax, 0, kMax, 10}));  // width beyond 32 bits
  EXPECT_TRUE(edges_fit(Geometry{kMax - 100, 0, 100, 10}));
  EXPECT_FALSE(edges_fit(Geometry{kMax - 100, 0, 101, 10}));
  EXPECT_FALSE(edges_fit(Geometry{0, kMax, 1, 1}));
}

}  // namespace
}  // namespace kelo::dock
