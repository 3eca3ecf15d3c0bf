/*
 * Turns the arguments into one LaunchOptions in a single pass from left to right, looking each
 * option up in a table that also says whether it takes a text. The first fault ends the pass with
 * an error, and --help or --version ends it with success, so later arguments are not looked at.
 * Added texts are collected unjudged: the parser does not call check_added_text. The usage text is
 * kept apart from the table, so a new option has to be entered in both.
 */
#include "shell/command_line.h"

#include "json/utf8.h"

namespace kelo::shell {

namespace {

enum class Option { help, version, print, add, show, new_item };

struct Known {
  std::string_view name;
  Option option;
  bool takes_text;
};

constexpr Known kOptions[] = {
    {"--help", Option::help, false},         {"-h", Option::help, false},  {"--version", Option::version, false},
    {"--print", Option::print, false},       {"--add", Option::add, true}, {"--show", Option::show, false},
    {"--new-item", Option::new_item, false},
};

const Known* find_option(std::string_view name) {
  for (const Known& known : kOptions) {
    if (known.name == name) return &known;
  }
  return nullptr;
}

// Spaces, tabs and line breaks, and the full-width space Japanese input gives.
bool only_blank(std::string_view text) {
  constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  while (!text.empty()) {
    if (text.starts_with(kIdeographicSpace)) {
      text.remove_prefix(kIdeographicSpace.size());
    } else if (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')) {
      // The range from tab to carriage return also takes in vertical tab and form feed.
      text.remove_prefix(1);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<LaunchOptions> parse_command_line(const std::vector<std::string>& args) {
  LaunchOptions options;
  bool print = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // No positional arguments are taken, so "--" is accepted only as the last argument.
      if (i + 1 < args.size()) return fail("unexpected argument '" + args[i + 1] + "'");
      break;
    }
    if (!arg.starts_with('-') || arg == "-") return fail("unexpected argument '" + arg + "'");
    // Only long options are split, at the first "=": "--add=a=b" gives the name "--add" and the
    // text "a=b". "-h=x" stays whole and is reported as unknown.
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    const std::string_view name = std::string_view(arg).substr(0, equals);
    const Known* known = find_option(name);
    if (!known) return fail("unknown option '" + std::string(name) + "'");
    std::string text;
    if (known->takes_text) {
      if (equals != std::string::npos) {
        text = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken as it stands, even with a leading dash: "--add --show" adds
        // the text "--show" and does not set `show`.
        text = args[++i];
      } else {
        return fail("option '" + std::string(name) + "' needs a text");
      }
    } else if (equals != std::string::npos) {
      return fail("option '" + std::string(name) + "' takes no value");
    }
    switch (known->option) {
      case Option::help: options.mode = LaunchOptions::Mode::help; return options;
      case Option::version: options.mode = LaunchOptions::Mode::version; return options;
      case Option::print: print = true; break;
      case Option::add: options.add.push_back(std::move(text)); break;
      case Option::show: options.show = true; break;
      case Option::new_item: options.new_item = true; break;
    }
  }
  // Checked after the loop so that the order does not matter: "--print --show" and "--show
  // --print" are both refused.
  if (print) {
    // Printing reads the file and never starts the window.
    if (!options.add.empty() || options.show || options.new_item) {
      return fail("--print cannot be combined with --add, --show or --new-item");
    }
    options.mode = LaunchOptions::Mode::print;
  }
  return options;
}

// An empty text, as "--add=" gives, gets through the parser and is refused here.
Result<void> check_added_text(std::string_view text) {
  if (!json::is_valid_utf8(text)) return fail("the text to add is not UTF-8");
  if (only_blank(text)) return fail("the text to add is empty");
  return {};
}

std::string usage_text(std::string_view program) {
  std::string text = "Usage: " + std::string(program) + " [OPTION]...\n";
  text +=
      "Keep one outline of what you are thinking about now.\n"
      "Without options, KELO starts, or brings its running window to the front.\n"
      "\n"
      "  --add TEXT   add TEXT as the last top-level item (KELO starts if it is\n"
      "               not running); the window is not brought to the front\n"
      "  --new-item   open an empty new last top-level item for editing and bring\n"
      "               the window to the front\n"
      "  --show       bring the window to the front\n"
      "  --print      write the saved outline to standard output as a Markdown\n"
      "               list, without starting KELO\n"
      "  -h, --help   show this help and exit\n"
      "  --version    show the version and exit\n"
      "\n"
      "An option or a text KELO does not take ends it with exit status 2.\n";
  return text;
}

}  // namespace kelo::shell
