/*
 * Runs the command-line parser on argument lists without the program name and checks either the
 * options it fills in or the exact refusal. Accepted lines are compared field by field, along with
 * the derived answer on raising the window. Whether a text may be added is tested on its own
 * through check_added_text, and the usage text is searched for the options it has to name.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelo::shell {
namespace {

using Mode = LaunchOptions::Mode;

struct Accepted {
  const char* what;
  std::vector<std::string> args;
  Mode mode;
  std::vector<std::string> add;
  bool show;
  bool new_item;
  // Expected from raises_window: false when texts are added and nothing else is asked, true with
  // --show or --new-item, and true for a plain start.
  bool raises;
};

// Arguments are read from left to right. --add takes the next argument whatever it looks like, so
// --show after it is a text, and --add=a=b splits at the first equals sign and yields a=b. --help
// ends the reading, which is why the unknown option behind it goes unnoticed.
TEST(CommandLine, OptionsAreReadAsDesktopProgramsReadThem) {
  const Accepted cases[] = {
      {"no options: start, or bring the window forward", {}, Mode::start, {}, false, false, true},
      {"--add TEXT", {"--add", "牛乳を買う"}, Mode::start, {"牛乳を買う"}, false, false, false},
      {"--add=TEXT", {"--add=a=b"}, Mode::start, {"a=b"}, false, false, false},
      {"a text that looks like an option is still the text",
       {"--add", "--show"},
       Mode::start,
       {"--show"},
       false,
       false,
       false},
      {"texts are added in the order given",
       {"--add", "one", "--add=two"},
       Mode::start,
       {"one", "two"},
       false,
       false,
       false},
      {"--show raises after adding", {"--add", "x", "--show"}, Mode::start, {"x"}, true, false, true},
      {"--show alone", {"--show"}, Mode::start, {}, true, false, true},
      {"--new-item raises", {"--new-item"}, Mode::start, {}, false, true, true},
      {"the desktop entry's action", {"--new-item", "--show"}, Mode::start, {}, true, true, true},
      {"-- ends the options", {"--show", "--"}, Mode::start, {}, true, false, true},
      {"--print", {"--print"}, Mode::print, {}, false, false, true},
      {"--help answers whatever follows", {"--help", "--bogus"}, Mode::help, {}, false, false, true},
      {"-h", {"-h"}, Mode::help, {}, false, false, true},
      {"--version", {"--add", "x", "--version"}, Mode::version, {}, false, false, true},
  };
  for (const Accepted& c : cases) {
    auto options = parse_command_line(c.args);
    ASSERT_TRUE(options) << c.what << ": " << options.message();
    EXPECT_EQ(options->mode, c.mode) << c.what;
    // For the other modes the remaining columns are not compared, so the empty list in the
    // --version row makes no claim about the text given before it.
    if (c.mode != Mode::start) continue;
    EXPECT_EQ(options->add, c.add) << c.what;
    EXPECT_EQ(options->show, c.show) << c.what;
    EXPECT_EQ(options->new_item, c.new_item) << c.what;
    EXPECT_EQ(options->raises_window(), c.raises) << c.what;
  }
}

// An unknown option is named without its value, so --bogus=1 is reported as --bogus. Abbreviations
// such as --ad are not completed. After -- even --help is a plain argument, and a lone - is one
// too. An unknown option before --help is refused, because it is reached first. --print is refused
// beside the window options in either order.
TEST(CommandLine, WhatIsNotAnOptionOfKeloIsRefusedByName) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--ad", "x"}, "unknown option '--ad'"},
      // GTK's own options are not KELO's.
      {{"--display=:1"}, "unknown option '--display'"},
      {{"--add"}, "option '--add' needs a text"},
      {{"--show=yes"}, "option '--show' takes no value"},
      {{"notes.txt"}, "unexpected argument 'notes.txt'"},
      {{"-"}, "unexpected argument '-'"},
      {{"--add", "x", "y"}, "unexpected argument 'y'"},
      {{"--", "--help"}, "unexpected argument '--help'"},
      {{"--bogus", "--help"}, "unknown option '--bogus'"},
      {{"--print", "--add", "x"}, "--print cannot be combined with --add, --show or --new-item"},
      {{"--show", "--print"}, "--print cannot be combined with --add, --show or --new-item"},
  };
  for (const auto& c : cases) {
    auto options = parse_command_line(c.args);
    // Each row has at least one argument, so front() is valid here.
    ASSERT_FALSE(options) << c.args.front();
    EXPECT_EQ(options.message(), c.message) << c.args.front();
  }
}

// A text of nothing but white space counts as empty, and the full-width space U+3000 is included
// in that. Blanks around other characters are accepted, as are line breaks between words.
TEST(CommandLine, AnAddedTextMustHoldSomethingAndBeUtf8) {
  const struct {
    std::string text;
    const char* refusal;  // nullptr: taken
  } cases[] = {
      {"", "the text to add is empty"},
      {" \t\r\n", "the text to add is empty"},
      {"\xE3\x80\x80", "the text to add is empty"},  // a full-width space
      {"\xFF", "the text to add is not UTF-8"},
      {"caf\xE9", "the text to add is not UTF-8"},  // Latin-1
      {"x", nullptr},
      {" x ", nullptr},
      {"一行目\n二行目", nullptr},
      {"a|b\\c", nullptr},
  };
  for (const auto& c : cases) {
    auto checked = check_added_text(c.text);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked) << c.text << ": " << checked.message();
    } else {
      // Fatal, because message() on the next line is meant for a failed result.
      ASSERT_FALSE(checked) << c.text;
      EXPECT_EQ(checked.message(), c.refusal) << c.text;
    }
  }
}

TEST(CommandLine, UsageNamesEveryOptionAndTheProgramAsCalled) {
  const std::string usage = usage_text("kelo");
  // The name passed in must appear in the first line, which is compared up to its line break.
  EXPECT_TRUE(usage.starts_with("Usage: kelo [OPTION]...\n")) << usage;
  for (const char* option : {"--add TEXT", "--new-item", "--show", "--print", "--help", "--version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kelo::shell
