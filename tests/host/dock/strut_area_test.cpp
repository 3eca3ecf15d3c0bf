#include "dock/strut_area.h"

#include <gtest/gtest.h>

#include <vector>

#include "simulated_shell.h"

namespace kelo::dock {
namespace {

constexpr ScreenSize kScreen{1920, 1080};
constexpr Rect kPrimary{0, 0, 1920, 1080};

// A strut on one edge only; the extent along the edge is given separately.
Strut left(std::int64_t width, std::int64_t start_y = 0, std::int64_t end_y = 1079) {
  return Strut{width, 0, 0, 0, start_y, end_y, 0, 0, 0, 0, 0, 0};
}
Strut right(std::int64_t width) { return Strut{0, width, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0}; }
Strut top(std::int64_t height) { return Strut{0, 0, height, 0, 0, 0, 0, 0, 0, 1919, 0, 0}; }
Strut bottom(std::int64_t height, std::int64_t start_x = 0, std::int64_t end_x = 1919) {
  return Strut{0, 0, 0, height, 0, 0, 0, 0, 0, 0, start_x, end_x};
}

struct FreeAreaCase {
  const char* name;
  Rect area;
  std::vector<Strut> struts;
  Rect expected;
};

class FreeArea : public ::testing::TestWithParam<FreeAreaCase> {};

TEST_P(FreeArea, LeavesWhatTheStrutsDoNotReserve) {
  const FreeAreaCase& c = GetParam();
  EXPECT_EQ(free_area(c.area, c.struts, kScreen), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Struts, FreeArea,
    ::testing::Values(
        FreeAreaCase{"none", kPrimary, {}, kPrimary},
        FreeAreaCase{"panel_on_each_edge", kPrimary, {left(48), right(30), top(27), bottom(40)}, {48, 27, 1890, 1040}},
        FreeAreaCase{"widest_left_strut_wins", kPrimary, {left(48), left(300), left(100)}, {300, 0, 1920, 1080}},
        // A strut along only the top half of the left edge still narrows an area there...
        FreeAreaCase{"partial_left_overlapping", kPrimary, {left(200, 0, 539)}, {200, 0, 1920, 1080}},
        // ...but not an area below it.
        FreeAreaCase{"partial_left_beside", {0, 540, 1920, 1080}, {left(200, 0, 539)}, {0, 540, 1920, 1080}},
        // A bottom panel on the second monitor leaves the first alone.
        FreeAreaCase{"other_monitor_bottom", {0, 0, 960, 1080}, {bottom(40, 960, 1919)}, {0, 0, 960, 1080}},
        // A strut reaching over the whole area leaves nothing (an empty area).
        FreeAreaCase{"strut_past_the_area", {0, 0, 400, 1080}, {left(500)}, {400, 0, 400, 1080}},
        FreeAreaCase{"struts_meeting", kPrimary, {left(1000), right(1000)}, {1000, 0, 1000, 1080}},
        // Struts are counted from the root's edges, not from the area's.
        FreeAreaCase{
            "second_monitor_right_of_a_left_strut", {1920, 0, 3840, 1080}, {left(300)}, {1920, 0, 3840, 1080}}),
    [](const ::testing::TestParamInfo<FreeAreaCase>& c) { return std::string(c.param.name); });

TEST(WholeEdgeStrut, ReservesAlongTheWholeEdge) {
  const std::int64_t edges[4] = {64, 0, 0, 30};
  EXPECT_EQ(whole_edge_strut(edges, kScreen), (Strut{64, 0, 0, 30, 0, 1079, 0, 1079, 0, 1919, 0, 1919}));
  EXPECT_EQ(free_area(kPrimary, std::vector{whole_edge_strut(edges, kScreen)}, kScreen), (Rect{64, 0, 1920, 1050}));
}

TEST(LeftStripStrut, RunsFromTheScreenEdgeToTheStripsRightEdgeAlongItsHeight) {
  EXPECT_EQ(left_strip_strut({0, 0, 340, 1080}), (Strut{340, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0}));
  // Right of another panel the strut still counts from the screen's edge.
  EXPECT_EQ(left_strip_strut({48, 27, 400, 1040}), (Strut{400, 0, 0, 0, 27, 1039, 0, 0, 0, 0, 0, 0}));
  // What a strip reserves is exactly what another window's free area loses.
  const Strut ours = left_strip_strut({0, 0, 340, 1080});
  EXPECT_EQ(free_area(kPrimary, std::vector{ours}, kScreen), (Rect{340, 0, 1920, 1080}));
}

TEST(DockMonitor, IsThePrimaryOnlyWhenItHoldsTheScreensLeftEdge) {
  struct Case {
    const char* name;
    Rect primary;
    std::vector<Rect> monitors;
    Rect expected;
  };
  const Rect left{0, 0, 1280, 800}, right{1280, 0, 2560, 800};
  const Case cases[] = {
      {"one monitor", left, {left}, left},
      {"primary on the left", left, {left, right}, left},
      {"primary on the right: the left one", right, {left, right}, left},
      {"primary in the middle of three", {1280, 0, 2560, 800}, {left, right, {2560, 0, 3840, 800}}, left},
      {"two stacked at the left edge: the one beside the primary",
       {1280, 800, 2560, 1600},
       {{0, 0, 1280, 800}, {0, 800, 1280, 1600}, {1280, 800, 2560, 1600}},
       {0, 800, 1280, 1600}},
      {"no monitor list", right, {}, right},
  };
  for (const Case& c : cases) EXPECT_EQ(dock_monitor(c.primary, c.monitors), c.expected) << c.name;
}

}  // namespace
}  // namespace kelo::dock
