/*
 * Checks the device settings reader and writer through their text: a table pairs JSON inputs with
 * the value or the exact message expected, and byte counts pin the written form.
 */
#include "commands/device_settings.h"

#include <gtest/gtest.h>

namespace {

// Folds both outcomes into one string, so a table row can expect either a flag or a message.
std::string parse(std::string_view text) {
  auto result = kelo::parse_device_settings(text);
  if (!result) return result.message();
  return result->alwaysOnTop ? "true" : "false";
}

// Columns count from 1 and mark where the faulty token ends: the quoted "true" fills columns 17 to
// 22, so 22 is reported.
TEST(DeviceSettings, ReadsAnyJsonTextOfTheRecordStrictly) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\n  \"alwaysOnTop\": true\n}", "true"},
      {R"({"alwaysOnTop":false})", "false"},
      {"{}", "missing field `alwaysOnTop` at line 1 column 2"},
      {R"({"alwaysOnTop": "true"})", R"(invalid type: string "true", expected a boolean at line 1 column 22)"},
      {R"({"alwaysOnTop": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 17"},
      {R"({"alwaysOnTop": true, "dock": 1})", "unknown field `dock`, expected `alwaysOnTop` at line 1 column 28"},
      {R"({"alwaysOnTop": true, "alwaysOnTop": true})", "duplicate field `alwaysOnTop` at line 1 column 35"},
      {R"(true)", "invalid type: boolean `true`, expected struct DeviceSettings at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse(text), expected) << text;
}

TEST(DeviceSettings, FileFormIsThreeLinesWithoutFinalLineBreak) {
  EXPECT_EQ(kelo::device_settings_file_text({true}), "{\n  \"alwaysOnTop\": true\n}");
  // Two bytes for brace and break, 21 for the indented member, two for break and brace; false adds
  // one.
  EXPECT_EQ(kelo::device_settings_file_text({true}).size(), 25u);
  EXPECT_EQ(kelo::device_settings_file_text({false}), "{\n  \"alwaysOnTop\": false\n}");
  EXPECT_EQ(kelo::device_settings_file_text({false}).size(), 26u);
}

}  // namespace
