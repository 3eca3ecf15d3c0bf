/*
 * Follows a window's placement from an observation to the disk and back to a position on the
 * present monitors. restored_position, format_window_state and parse_window_state are tested first
 * on plain values. The facility tests then use the last two to build the files WindowStateFacility
 * loads and to judge what it saves. Those tests go through the same order: put a file or nothing
 * at the path, construct the facility, observe, then ask for the stored entry or save. Each has
 * its own temporary folder, so no state passes from one test to the next.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace kelo::shell {
namespace {

using kelo::testing::read_file;
using kelo::testing::write_file;

// -7 and -9 differ from the positions the tests pass in, so a result shows whether it came from x
// and y or from prev_x and prev_y. The members left alone keep their defaults, which the formatted
// text below shows: not maximized, visible, decorated, not fullscreen.
WindowPlacement placed(std::int32_t x, std::int32_t y, std::uint32_t w = 340, std::uint32_t h = 780) {
  WindowPlacement p;
  p.x = x;
  p.y = y;
  p.width = w;
  p.height = h;
  p.prev_x = -7;
  p.prev_y = -9;
  return p;
}

TEST(RestoredPosition, ACornerOnAPresentMonitorDecides) {
  // Side by side: the first monitor covers x 0 to 1919, the second x 1920 to 3199 and y 0 to 1023.
  const std::vector<ScreenRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* what;
    WindowPlacement stored;
    std::vector<ScreenRect> monitors;
    std::optional<std::pair<int, int>> expected;
  };
  // A position is kept when its top-left corner or its bottom-right corner (x + width, y + height)
  // is on a monitor. With 340 by 780, (-300, -700) has its bottom-right at (40, 80), which is on,
  // and (-340, -780) has it at (0, 0), which still counts. Left and top edges belong to a monitor,
  // right and bottom edges do not: x 1919 is on one 1920 wide, x 1920 is off.
  const Case cases[] = {
      {"inside the first monitor", placed(100, 200), two, {{100, 200}}},
      {"top-left on the left/top edge (inclusive)", placed(0, 0), two, {{0, 0}}},
      {"on the second monitor", placed(2000, 100), two, {{2000, 100}}},
      {"monitor removed: nothing on it now", placed(2000, 100), {{0, 0, 1920, 1080}}, std::nullopt},
      {"only the bottom-right corner is on", placed(-300, -700, 340, 780), two, {{-300, -700}}},
      {"top-left on the bottom edge (exclusive)", placed(100, 1080), {{0, 0, 1920, 1080}}, std::nullopt},
      {"bottom-right exactly on the top-left corner (inclusive)",
       placed(-340, -780),
       {{0, 0, 1920, 1080}},
       {{-340, -780}}},
      {"top-left just inside the right edge", placed(1919, 1079, 340, 780), {{0, 0, 1920, 1080}}, {{1919, 1079}}},
      {"top-left at the right edge (exclusive)", placed(1920, 0, 340, 780), {{0, 0, 1920, 1080}}, std::nullopt},
      {"no monitors at all", placed(0, 0), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto position = restored_position(c.stored, c.monitors);
    // Fatal on purpose: once both agree on having a value, c.expected can be dereferenced below
    // whenever position is set.
    ASSERT_EQ(position.has_value(), c.expected.has_value()) << c.what;
    if (position) {
      EXPECT_EQ(position->x, c.expected->first) << c.what;
      EXPECT_EQ(position->y, c.expected->second) << c.what;
    }
  }
}

TEST(RestoredPosition, AMaximizedEntryGoesBackToItsPositionBeforeTheMaximize) {
  // Both pairs have a corner on the monitor, (-7, -9) through its bottom-right at (333, 771), so
  // the answer depends on the maximized flag and not on what fits.
  WindowPlacement stored = placed(10, 20);
  stored.maximized = true;
  auto position = restored_position(stored, {{0, 0, 1920, 1080}});
  ASSERT_TRUE(position);
  EXPECT_EQ(position->x, -7);
  EXPECT_EQ(position->y, -9);
}

TEST(WindowStateFile, WritesTheMembersInOrderWithTwoSpacesAndNoFinalLineBreak) {
  std::map<std::string, WindowPlacement> entries{{"main", placed(-5, 24, 340, 780)}};
  EXPECT_EQ(format_window_state(entries),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 340,\n"
            "    \"height\": 780,\n"
            "    \"x\": -5,\n"
            "    \"y\": 24,\n"
            "    \"prev_x\": -7,\n"
            "    \"prev_y\": -9,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  // Compares texts, not entries: a value changed by parsing would show in the second formatting.
  EXPECT_EQ(format_window_state(parse_window_state(format_window_state(entries))), format_window_state(entries));
}

TEST(WindowStateFile, AnythingMalformedReadsAsNothingStored) {
  const std::string good = format_window_state({{"main", placed(1, 2)}});
  // The last four cases each change one thing in a copy of the valid text, so a refusal can be put
  // down to that change. The first "340" is the width and the first "false" is maximized.
  // 4294967296 is 2^32, which would become 0 if it were cut to 32 bits instead of refused.
  const std::string cases[] = {
      "",
      "{",
      "[]",
      "null",
      R"({"main": 5})",
      R"({"main": {"width": 340}})",                                             // members missing
      std::string(good).replace(good.find("340"), 3, "-340"),                    // negative width
      std::string(good).replace(good.find("340"), 3, "340.5"),                   // not an integer
      std::string(good).replace(good.find("false"), 5, "\"false\""),             // wrong type
      std::string(good).replace(good.find("\"x\": 1"), 6, "\"x\": 4294967296"),  // out of i32
  };
  for (const auto& text : cases) EXPECT_TRUE(parse_window_state(text).empty()) << text;
  // The unchanged text must still parse, or the refusals above would prove nothing.
  EXPECT_EQ(parse_window_state(good).size(), 1u);
}

TEST(WindowStateFacility, FollowsOnlyAFreeWindowWithASize) {
  kelo::testing::TempFolder temp;
  WindowStateFacility facility(temp.path() / "window-state.json", temp.path());
  EXPECT_FALSE(facility.stored("main"));

  // The values are width, height, x, y, then the maximized, minimized and docked flags. This
  // observation comes first, so that a later one wrongly followed would overwrite it and show
  // below.
  facility.observe("main", {400, 800, 10, 30, false, false});
  facility.observe("main", {1920, 1050, 0, 0, /*maximized=*/true, false});
  facility.observe("main", {400, 800, -32000, -32000, false, /*minimized=*/true});
  facility.observe("main", {0, 800, 50, 50, false, false});
  facility.observe("main", {400, 0, 50, 50, false, false});
  // Docked at the left edge: the strip is not where the window opens next.
  facility.observe("main", {350, 900, 0, 0, false, false, /*docked=*/true});

  auto stored = facility.stored("main");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->width, 400u);
  EXPECT_EQ(stored->height, 800u);
  EXPECT_EQ(stored->x, 10);
  EXPECT_EQ(stored->y, 30);
  // A new entry starts with the carried members as the facility sets them.
  EXPECT_EQ(stored->prev_x, 10);
  EXPECT_EQ(stored->prev_y, 30);
  EXPECT_FALSE(stored->maximized);
  EXPECT_TRUE(stored->visible);
  EXPECT_TRUE(stored->decorated);
  EXPECT_FALSE(stored->fullscreen);
}

TEST(WindowStateFacility, SavesKeepingCarriedMembersAndOtherWindows) {
  kelo::testing::TempFolder temp;
  const auto file = temp.path() / "window-state.json";
  // Maximized and decorated are set against their defaults, so a save that rebuilt the entry
  // instead of carrying it would be noticed.
  WindowPlacement old_main = placed(5, 6, 300, 400);
  old_main.maximized = true;
  old_main.decorated = false;
  write_file(file, format_window_state({{"main", old_main}, {"other", placed(1, 1)}}));

  // Neither "roaming" nor "app" exists yet, and the state file lies elsewhere, so only the save
  // can account for the folder found below.
  const auto folder = temp.path() / "roaming" / "app";
  WindowStateFacility facility(file, folder);
  facility.observe("main", {340, 780, 0, 24, false, false});
  ASSERT_TRUE(facility.save());

  EXPECT_TRUE(std::filesystem::is_directory(folder));
  auto saved = parse_window_state(read_file(file).value_or(""));
  // The count is checked first because operator[] would insert a default entry for a missing name.
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved["main"].width, 340u);
  EXPECT_EQ(saved["main"].x, 0);
  EXPECT_EQ(saved["main"].y, 24);
  EXPECT_EQ(saved["main"].prev_x, -7);  // carried as read
  // The observation said not maximized, yet the stored flag stays: an observation changes the size
  // and position of an entry, not this member.
  EXPECT_TRUE(saved["main"].maximized);
  EXPECT_FALSE(saved["main"].decorated);
  EXPECT_EQ(saved["other"].x, 1);
}

TEST(WindowStateFacility, AMalformedFileIsReplacedByTheNextSave) {
  kelo::testing::TempFolder temp;
  const auto file = temp.path() / "window-state.json";
  write_file(file, "{ not json at all, and rather long so truncation matters ....................... }");
  WindowStateFacility facility(file, temp.path());
  EXPECT_FALSE(facility.stored("main"));
  facility.observe("main", {340, 780, 0, 24, false, false});
  ASSERT_TRUE(facility.save());
  // placed sets prev_x and prev_y to -7 and -9, but with nothing readable to carry, a new entry
  // takes them from the observation: 0 and 24.
  EXPECT_EQ(read_file(file).value_or(""), format_window_state({{"main", [] {
                                                                  WindowPlacement p = placed(0, 24);
                                                                  p.prev_x = 0;
                                                                  p.prev_y = 24;
                                                                  return p;
                                                                }()}}));
}

TEST(WindowStateFacility, AFailedWriteIsReportedWithTheSystemText) {
  kelo::testing::TempFolder temp;
  // A folder where the file should be: no privilege lets that be opened for writing.
  const auto file = temp.path() / "window-state.json";
  std::filesystem::create_directory(file);
  WindowStateFacility facility(file, temp.path());
  facility.observe("main", {340, 780, 0, 24, false, false});
  // The temporary file can be written beside the folder; what fails is the rename onto it, hence
  // the "persist" wording expected below.
  auto saved = facility.save();
  ASSERT_FALSE(saved);
  // The system's own words follow, in each system's language.
  EXPECT_EQ(saved.message().rfind("failed to persist temporary file: ", 0), 0u) << saved.message();
  EXPECT_NE(saved.message().find(" (os error "), std::string::npos) << saved.message();
#ifndef _WIN32
  // 21 is EISDIR; the exact wording is compared just where the system text is known.
  EXPECT_EQ(saved.message(), "failed to persist temporary file: Is a directory (os error 21)");
#endif
}

}  // namespace
}  // namespace kelo::shell
