/*
 * Checks the Markdown form of an outline at two levels: markdown_list on nodes built in memory,
 * and stored_outline_markdown on outline.json files laid out in a temporary user folder. The table
 * cases compare whole strings, so indentation, markers and the final line break all count. The
 * stored tests arrange files first and then make one call that has to pick the file, parse it and
 * answer with the list or an error message.
 */
#include "commands/print_outline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace kelo {
namespace {

using testing::TempFolder;
using testing::write_file;

// Braced initialisers are evaluated from left to right, so the id is built from the text before
// the text is moved away. Swapping the two fields would build ids from a moved-from string.
OutlineNode item(std::string text, std::vector<OutlineNode> children = {}) {
  return {"id-" + text, std::move(text), std::move(children)};
}

TEST(MarkdownList, AnOutlineIsWrittenAsThePagesCopyWritesIt) {
  const struct {
    const char* what;
    std::vector<OutlineNode> nodes;
    std::string markdown;
  } cases[] = {
      {"no items: nothing", {}, ""},
      {"three levels, two spaces each",
       {item("買い物", {item("牛乳", {item("低脂肪")}), item("卵")}), item("電話")},
       "- 買い物\n  - 牛乳\n    - 低脂肪\n  - 卵\n- 電話\n"},
      {"an empty text is the bare marker", {item(""), item("", {item("x")})}, "-\n-\n  - x\n"},
      {"a line break is a hard break; the text goes on under the item's text",
       {item("top", {item("one\ntwo\r\nthree\rfour")})},
       "- top\n  - one\\\n    two\\\n    three\\\n    four\n"},
      {"spaces around each line and blank lines that end the text are left out",
       {item("  a \t\n\t b\xE3\x80\x80\n\xC2\xA0 c\xE2\x80\x83\n \n\n")},
       "- a\\\n  b\\\n  c\n"},
      {"a blank line inside the text stays", {item("a\n\nb")}, "- a\\\n  \\\n  b\n"},
      {"backslashes that end a line are doubled",
       {item("C:\\dir\\\nnext \\\\"), item("\\")},
       "- C:\\dir\\\\\\\n  next \\\\\\\\\n- \\\\\n"},
      {"other characters are written as they are", {item("*bold* # 1. `x` | y")}, "- *bold* # 1. `x` | y\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_list(c.nodes), c.markdown) << c.what;
}

// outline.json as the page writes it, holding `nodes` (a JSON array's text).
std::string outline_text(const std::string& nodes) {
  // The "another schema" case overwrites characters 19 to 22 of this text, which are ": 1," right
  // after "schemaVersion". Changing the layout before that point shifts the offset and breaks that
  // case.
  return "{\n  \"schemaVersion\": 1,\n  \"documentId\": \"d\",\n  \"revision\": 3,\n"
         "  \"updatedAt\": \"2026-12-15T12:00:00.000Z\",\n  \"nodes\": " +
         nodes + "\n}";
}

// The folders are built from paths inside temp, so temp has to be declared first.
struct Folders {
  TempFolder temp;
  UserFolders folders{temp / "state", temp / "share"};
  std::filesystem::path own() const { return folders.roaming / "app.talvik.kelo" / "outline.json"; }
  std::filesystem::path former() const { return folders.roaming / "app.talvik.brimmel" / "outline.json"; }
};

TEST(StoredOutline, PrintsWhatKeloWouldOpenWithoutWritingAnything) {
  const std::string mine = outline_text(R"([{"id": "a", "text": "mine\nnext", "children": []}])");
  const std::string theirs = outline_text(R"([{"id": "b", "text": "former", "children": []}])");
  {
    Folders f;
    auto printed = stored_outline_markdown(f.folders);
    ASSERT_TRUE(printed) << printed.message();
    EXPECT_EQ(*printed, "") << "no file";
    EXPECT_FALSE(std::filesystem::exists(f.temp / "share")) << "nothing is created";
    EXPECT_FALSE(std::filesystem::exists(f.temp / "state"));
  }
  {
    // With both files present the current identifier's file wins and the former one is ignored.
    Folders f;
    write_file(f.own(), mine);
    write_file(f.former(), theirs);
    EXPECT_EQ(stored_outline_markdown(f.folders).value(), "- mine\\\n  next\n");
  }
  {
    // Before the first start copies it over, the former identifier's file is the outline.
    Folders f;
    write_file(f.former(), theirs);
    EXPECT_EQ(stored_outline_path(f.folders), f.former());
    EXPECT_EQ(stored_outline_markdown(f.folders).value(), "- former\n");
    EXPECT_FALSE(std::filesystem::exists(f.own()));
  }
}

TEST(StoredOutline, AFileKeloWouldNotOpenIsAnErrorWithItsMessage) {
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"damaged", "{\"schemaVersion\": 1,", "EOF while parsing a value at line 1 column 20"},
      {"another schema", outline_text("[]").replace(19, 4, ": 2,"), "Invalid document metadata"},
      {"too deep",
       outline_text(R"([{"id": "a", "text": "", "children": [{"id": "b", "text": "", "children": [{"id": "c",
          "text": "", "children": [{"id": "d", "text": "", "children": []}]}]}]}])"),
       "Maximum depth is 3"},
  };
  // The damaged text is 20 characters long, so its error points at column 20, where the input
  // ends. The too-deep text nests a, b, c and d, one level past the limit of 3.
  for (const auto& c : cases) {
    Folders f;
    write_file(f.own(), c.text);
    auto printed = stored_outline_markdown(f.folders);
    ASSERT_FALSE(printed) << c.what;
    EXPECT_EQ(printed.message(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace kelo
