/*
 * Checks dock settings from the validity rule, through their JSON text, to the file on disk. The
 * formatting and parsing tests work on strings alone, while each test that touches the disk makes
 * its own TempDir, so no state passes between tests. Parsing can refuse text in two ways:
 * malformed or foreign text gives the reader's message with a position, and well-formed text with
 * bad values gives kInvalidDockSettings. The expected texts are literal, so a change of wording,
 * field order or indentation fails here.
 */
#include "dock/dock_settings.h"

#include <gtest/gtest.h>

#include <regex>

#include "temp_folder.h"

namespace kelo::dock {
namespace {

using kelo::testing::read_file;
using TempDir = kelo::testing::TempFolder;
using kelo::testing::write_file;

TEST(DockSettingsValidity, FollowsTheRulesForWidthEnabledAndFloating) {
  const Geometry window{10, 20, 340, 780};
  struct Case {
    const char* name;
    DockSettings settings;
    bool valid;
  };
  // The floating rectangle is judged even while the dock is disabled, but width 0 fails only when
  // enabled. Edges must fit in 32 bits: 2147483600 + 47 is 2147483647, the largest value that
  // fits, and a width of 48 goes one past it.
  const Case cases[] = {
      {"defaults", {}, true},
      {"negative width", {false, -1, std::nullopt}, false},
      {"enabled without floating", {true, 300, std::nullopt}, false},
      {"enabled with floating", {true, 300, window}, true},
      {"enabled with width 0", {true, 0, window}, false},
      {"disabled with width 0", {false, 0, window}, true},
      {"floating width 0", {false, 300, Geometry{10, 20, 0, 780}}, false},
      {"floating height 0", {false, 300, Geometry{10, 20, 340, 0}}, false},
      {"floating right edge overflows", {false, 300, Geometry{2147483600, 20, 48, 780}}, false},
      {"floating right edge at the limit", {false, 300, Geometry{2147483600, 20, 47, 780}}, true},
      {"floating bottom edge overflows", {false, 300, Geometry{0, 2147483000, 340, 780}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid(c.settings), c.valid) << c.name;
}

TEST(DockSettingsFile, IsWrittenInItsExactFormWithoutFinalLineBreak) {
  EXPECT_EQ(format_dock_settings({true, 300, Geometry{10, 20, 340, 780}}),
            "{\n"
            "  \"enabled\": true,\n"
            "  \"width\": 300,\n"
            "  \"floating\": {\n"
            "    \"x\": 10,\n"
            "    \"y\": 20,\n"
            "    \"width\": 340,\n"
            "    \"height\": 780\n"
            "  }\n"
            "}");
  // Without a floating rectangle the key is still written, as null, rather than left out.
  EXPECT_EQ(format_dock_settings({}), "{\n  \"enabled\": false,\n  \"width\": 0,\n  \"floating\": null\n}");
}

TEST(DockSettingsFile, ReadsWhatItWrote) {
  TempDir dir;
  const auto path = dir.path() / "dock-settings.json";
  // The negative x makes the round trip cover signed coordinates.
  const DockSettings settings{true, 300, Geometry{-1280, 20, 340, 780}};
  // Asserted first because a missing file reads as the defaults, which would hide a failed write
  // behind a confusing mismatch.
  ASSERT_TRUE(write_dock_settings(path, settings));
  Result<DockSettings> read = read_dock_settings(path);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(*read, settings);
}

TEST(DockSettingsFile, AcceptsAbsentOrNullFloatingAndAnyMemberOrder) {
  for (const char* text : {R"({"enabled":false,"width":5})", R"({"width":5,"floating":null,"enabled":false})",
                           " {\"enabled\":false,\"width\":5}\n\t "}) {
    Result<DockSettings> read = parse_dock_settings(text);
    ASSERT_TRUE(read) << text << ": " << read.message();
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(*read, (DockSettings{false, 5, std::nullopt})) << text;
  }
}

TEST(DockSettingsFile, RefusesForeignTextWithTheReadersMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Some near misses count as errors too: a repeated field with the same value, 1.0 for an
  // integer, and 2147483648, one more than an i32 holds.
  const Case cases[] = {
      {R"({"enabled":false,"width":0,"floating":null,"extra":1})",
       "unknown field `extra`, expected one of `enabled`, `width`, `floating`"},
      {R"({"enabled":false,"width":0,"floating":{"x":0,"y":0,"width":1,"height":1,"z":0}})",
       "unknown field `z`, expected one of `x`, `y`, `width`, `height`"},
      {R"({"enabled":false,"width":0,"floating":{"x":0,"y":0,"width":1}})", "missing field `height`"},
      {R"({"enabled":false})", "missing field `width`"},
      {R"({"enabled":false,"enabled":false,"width":0})", "duplicate field `enabled`"},
      {R"({"enabled":"yes","width":0})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"enabled":false,"width":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"enabled":false,"width":1.0})", "invalid type: floating point `1.0`, expected i32"},
      {R"({"enabled":false,"width":0} x)", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  // Where reading stopped is the reader's business; the message and its place follow.
  const std::regex placed(" at line [0-9]+ column [0-9]+$");
  for (const Case& c : cases) {
    Result<DockSettings> read = parse_dock_settings(c.text);
    ASSERT_FALSE(read) << c.text;
    // Only the start is compared, since the position comes after it. A message shorter than
    // expected still fails, as substr then returns all of it.
    EXPECT_EQ(read.message().substr(0, std::string(c.message).size()), c.message) << c.text;
    EXPECT_TRUE(std::regex_search(read.message(), placed)) << read.message();
  }
}

TEST(DockSettingsFile, RefusesWellFormedValuesThatBreakARule) {
  for (const char* text : {
           R"({"enabled":true,"width":300,"floating":null})",
           R"({"enabled":false,"width":-1,"floating":null})",
           R"({"enabled":false,"width":300,"floating":{"x":0,"y":0,"width":0,"height":780}})",
           R"({"enabled":true,"width":0,"floating":{"x":0,"y":0,"width":340,"height":780}})",
           R"({"enabled":false,"width":0,"floating":{"x":2147483647,"y":0,"width":340,"height":780}})",
       }) {
    Result<DockSettings> read = parse_dock_settings(text);
    ASSERT_FALSE(read) << text;
    // The whole message must match, so a broken rule carries no line and column.
    EXPECT_EQ(read.message(), kInvalidDockSettings) << text;
  }
}

TEST(DockSettingsFile, MissingFileGivesTheDefaultsAndIsNotCreated) {
  TempDir dir;
  const auto path = dir.path() / "dock-settings.json";
  Result<DockSettings> read = read_dock_settings(path);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(*read, DockSettings{});
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DockSettingsFile, AReadFailureIsReportedNotReplacedByDefaults) {
  TempDir dir;
  const auto path = dir.path() / "dock-settings.json";
  std::filesystem::create_directory(path);  // a folder where the file must be
  Result<DockSettings> read = read_dock_settings(path);
  ASSERT_FALSE(read);
  // The error number differs between platforms, so only the text before it is sought.
  EXPECT_NE(read.message().find("(os error "), std::string::npos) << read.message();
}

TEST(DockSettingsFile, AnInvalidValueOrFailedWriteLeavesTheFileAsItWas) {
  TempDir dir;
  const auto path = dir.path() / "dock-settings.json";
  // This text is not valid settings JSON, so any rewrite would show.
  write_file(path, "old");
  Result<void> invalid = write_dock_settings(path, {true, 300, std::nullopt});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.message(), kInvalidDockSettings);
  EXPECT_EQ(read_file(path), "old");

  // A plain file stands where the parent folder should be. The default settings are valid, so the
  // failure must come from the file system, not from the validity rule.
  write_file(dir.path() / "file", "");
  Result<void> blocked = write_dock_settings(dir.path() / "file" / "dock-settings.json", {});
  EXPECT_FALSE(blocked);
}

}  // namespace
}  // namespace kelo::dock
