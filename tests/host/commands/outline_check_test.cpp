/*
 * Checks the outline validator against fixed answers and against a slower reference reading. Small
 * builders assemble a document from a header and nested nodes, and the tables compare the verdict,
 * including line and column, with the expected string. The last part reads the same text into a
 * full tree with the strict reader, applies the header rules and validate_nodes, and requires an
 * identical answer for thousands of damaged texts. Expected columns depend on the exact spacing
 * the builders write, so changing kHeader, document or node shifts them.
 */
#include "commands/outline_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "json/strict_reader.h"

// The tree as the strict reader builds it, for the reference reading below.
namespace kelo {
// Stands in namespace kelo because the strict reader's call is resolved through the namespace of
// OutlineNode. The field order matters too: unknown-field messages list the names in order, and
// the reference answers must match the validator's word for word.
const json::Record<OutlineNode>& json_record(std::type_identity<OutlineNode>) {
  static const json::Record<OutlineNode> record{
      "OutlineNode",
      {json::field("id", &OutlineNode::id), json::field("text", &OutlineNode::text),
       json::field("children", &OutlineNode::children)}};
  return record;
}
}  // namespace kelo

namespace {

// The members without braces, so that tests can append to them. One space follows each colon,
// which header_with relies on. The text is 94 characters long: after the opening brace it fills
// columns 2 to 95.
const std::string kHeader =
    R"("schemaVersion": 1, "documentId": "d1", "revision": 7, "updatedAt": "2026-12-15T12:00:00.000Z")";

// With kHeader the nodes value starts at column 107, the base for the columns expected in the
// reader fault cases.
std::string document(const std::string& nodes, const std::string& header = kHeader) {
  return "{" + header + ", \"nodes\": " + nodes + "}";
}

// Neither argument is escaped: an id may carry a JSON escape for the reader to decode, and
// children must already be a JSON array.
std::string node(const std::string& id, const std::string& children = "[]") {
  return R"({"id": ")" + id + R"(", "text": "t", "children": )" + children + "}";
}

std::string check(const std::string& text) {
  kelo::Result<void> result = kelo::validate_outline_text(text);
  return result ? "ok" : result.message();
}

struct Case {
  std::string text;
  std::string expected;
};

void expect_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(check(c.text), c.expected) << c.text;
}

// Swaps the value of one member, which must be present in kHeader. The 4 covers two quotes, the
// colon and the space: "revision" is found at offset 40, so its value starts at 40 + 8 + 4 = 52.
// The value ends at the next comma, or at the end for updatedAt, so this works as long as no
// header value contains a comma.
std::string header_with(const std::string& member, const std::string& value) {
  std::string header = kHeader;
  std::size_t at = header.find("\"" + member + "\": ") + member.size() + 4;
  std::size_t end = header.find_first_of(",", at);
  if (end == std::string::npos) end = header.size();
  return header.substr(0, at) + value + header.substr(end);
}

// The largest revision is 2^53 - 1 = 9007199254740991; one more still fits u64, so the header rule
// refuses it and not the reader. A value starts at column 19 for schemaVersion and 54 for
// revision, hence column 21 for "1.0" and 55 for "-1".
TEST(ValidateOutlineText, Header) {
  expect_all({
      {document("[]"), "ok"},
      {document("[]", header_with("updatedAt", R"("x")")), "ok"},
      {document("[]", header_with("revision", "9007199254740991")), "ok"},
      {document("[]", header_with("revision", "9007199254740992")), "Invalid document metadata"},
      {document("[]", header_with("schemaVersion", "2")), "Invalid document metadata"},
      {document("[]", header_with("schemaVersion", "0")), "Invalid document metadata"},
      {document("[]", header_with("documentId", R"("")")), "Invalid document metadata"},
      {document("[]", header_with("updatedAt", R"("")")), "Invalid document metadata"},
      // The reader refuses what is not a plain integer in range.
      {document("[]", header_with("schemaVersion", "1.0")),
       "invalid type: floating point `1.0`, expected u32 at line 1 column 21"},
      {document("[]", header_with("revision", "7e0")),
       "invalid type: floating point `7.0`, expected u64 at line 1 column 56"},
      {document("[]", header_with("revision", "-1")), "invalid value: integer `-1`, expected u64 at line 1 column 55"},
      {document("[]", header_with("schemaVersion", "4294967296")),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
  });
}

// Ids must be unique across the whole tree, not just among siblings: the third case repeats a
// root's id one level down. Display order means a node, then its children, then its next sibling,
// so the last two cases hold the same two faults and differ only in which comes first.
TEST(ValidateOutlineText, Tree) {
  const std::string depth3_leaf = node("a", "[" + node("b", "[" + node("c") + "]") + "]");
  const std::string depth4 = node("a", "[" + node("b", "[" + node("c", "[" + node("d") + "]") + "]") + "]");
  expect_all({
      {document("[" + depth3_leaf + "]"), "ok"},
      {document("[" + depth4 + "]"), "Maximum depth is 3"},
      {document("[" + node("a") + "," + node("b", "[" + node("a") + "]") + "]"), "Invalid or duplicate node ID"},
      {document("[" + node("") + "]"), "Invalid or duplicate node ID"},
      // Ids are exact strings: case and Unicode form matter.
      {document("[" + node("a") + "," + node("A") + "]"), "ok"},
      // The header is checked before the tree.
      {document("[" + node("a") + "," + node("a") + "]", header_with("schemaVersion", "2")),
       "Invalid document metadata"},
      // The first fault in display order wins.
      {document("[" + depth4 + "," + node("x") + "," + node("x") + "]"), "Maximum depth is 3"},
      {document("[" + node("x") + "," + node("x") + "," + depth4 + "]"), "Invalid or duplicate node ID"},
  });
}

TEST(ValidateOutlineText, ReaderFaultsCarryLineAndColumn) {
  const std::string with_note =
      "{\n"
      "  \"schemaVersion\": 1,\n"
      "  \"documentId\": \"d\",\n"
      "  \"revision\": 0,\n"
      "  \"updatedAt\": \"t\",\n"
      "  \"nodes\": [\n"
      "    {\n"
      "      \"id\": \"a\",\n"
      "      \"text\": \"\",\n"
      "      \"note\": \"x\",\n"
      "      \"children\": []\n"
      "    }\n"
      "  ]\n"
      "}";
  // Most places are the last character of the offending token, such as the closing quote of a
  // repeated name. A map where a sequence belongs is placed one earlier: the brace is at column
  // 145 and 144 is reported. The text cut at 50 characters ends inside the name "revision", just
  // before its closing quote.
  expect_all({
      {with_note, "unknown field `note`, expected one of `id`, `text`, `children` at line 10 column 12"},
      {document("[]", kHeader + R"(, "title": "x")"),
       "unknown field `title`, expected one of `schemaVersion`, `documentId`, `revision`, `updatedAt`, `nodes` at "
       "line 1 column 104"},
      {document(R"([{"id": "a", "text": "t"}])"), "missing field `children` at line 1 column 131"},
      {document(R"([{"id": "a", "text": "t", "children": {}}])"),
       "invalid type: map, expected a sequence at line 1 column 144"},
      {document(R"([{"id": "a", "text": 1, "children": []}])"),
       "invalid type: integer `1`, expected a string at line 1 column 128"},
      {document(R"([{"id": "a", "id": "b", "text": "", "children": []}])"),
       "duplicate field `id` at line 1 column 123"},
      {"{" + kHeader + "}", "missing field `nodes` at line 1 column 96"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF" + document("[]"), "expected value at line 1 column 1"},
      {document("[]") + "\n\n x", "trailing characters at line 3 column 2"},
      {document("[]").substr(0, 50), "EOF while parsing a string at line 1 column 50"},
      {document(R"([{"id": "a", "text": "\ud83d", "children": []}])"),
       "lone leading surrogate in hex escape at line 1 column 134"},
  });
}

TEST(ValidateOutlineText, DeepNestingIsRefusedByTheReaderNotTheStack) {
  std::string nodes = "[]";
  // Each round adds an array and an object, so 70 rounds give 140 levels, far past the depth rule
  // of 3. The reader's limit must answer first, before any tree rule.
  for (int i = 0; i < 70; ++i)
    nodes = std::string("[").append(node(std::string("n").append(std::to_string(i)), nodes)).append("]");
  std::string result = check(document(nodes));
  // Tests for a prefix, leaving the exact column open.
  EXPECT_EQ(result.rfind("recursion limit exceeded at line 1 column ", 0), 0u) << result;
}

TEST(ValidateNodes, IdsSeenBeforeCount) {
  std::vector<kelo::OutlineNode> nodes{{"a", "", {}}, {"b", "", {{"c", "", {}}}}};
  // Holds views into the ids of nodes, so the nodes must outlive the set.
  std::unordered_set<std::string_view> seen;
  EXPECT_TRUE(kelo::validate_nodes(nodes, 1, seen));
  EXPECT_EQ(seen.size(), 3u);
  std::vector<kelo::OutlineNode> again{{"c", "", {}}};
  // The id is unique within its own list and fails only because the set still holds "c" from the
  // first call.
  EXPECT_EQ(kelo::validate_nodes(again, 1, seen).message(), "Invalid or duplicate node ID");
  // An empty list passes at any depth; a non-empty one only up to 3.
  std::unordered_set<std::string_view> fresh;
  EXPECT_TRUE(kelo::validate_nodes({}, 9, fresh));
  // The set is still empty here, so the id is new and depth is the only fault left.
  EXPECT_EQ(kelo::validate_nodes(again, 4, fresh).message(), "Maximum depth is 3");
}

// What the check must answer for any text: the whole document read into a
// tree by the strict reader, then the header, then validate_nodes. The check
// reads without building the tree; this keeps its answers, messages and
// places those of the plain reading.
struct WholeDocument {
  // The integer widths are part of the expected answers: they decide when the reader says
  // "expected u32" or "expected u64".
  std::uint32_t schemaVersion = 0;
  std::string documentId;
  std::uint64_t revision = 0;
  std::string updatedAt;
  std::vector<kelo::OutlineNode> nodes;
};

const kelo::json::Record<WholeDocument>& json_record(std::type_identity<WholeDocument>) {
  static const kelo::json::Record<WholeDocument> record{
      "OutlineDocument",
      {kelo::json::field("schemaVersion", &WholeDocument::schemaVersion),
       kelo::json::field("documentId", &WholeDocument::documentId),
       kelo::json::field("revision", &WholeDocument::revision),
       kelo::json::field("updatedAt", &WholeDocument::updatedAt), kelo::json::field("nodes", &WholeDocument::nodes)}};
  return record;
}

// The order of the steps fixes which fault wins: anything the reader refuses, then the header,
// then the tree. A text with schemaVersion 2 and a syntax error near its end therefore answers
// with the syntax error.
std::string check_by_whole_reading(const std::string& text) {
  kelo::Result<WholeDocument> doc = kelo::json::read_strict<WholeDocument>(text);
  if (!doc) return doc.message();
  if (doc->schemaVersion != 1 || doc->documentId.empty() || doc->updatedAt.empty() ||
      doc->revision > (std::uint64_t{1} << 53) - 1) {
    return "Invalid document metadata";
  }
  std::unordered_set<std::string_view> seen;
  // Roots are at depth 1. The views collected in seen point into doc, which stays alive until the
  // return.
  kelo::Result<void> tree = kelo::validate_nodes(doc->nodes, 1, seen);
  return tree ? "ok" : tree.message();
}

// Outlines to damage: escapes in ids and texts (ids equal once decoded are
// duplicates), every level, and each tree and header fault.
std::vector<std::string> seed_outlines() {
  const std::string tree = "[" + node(R"(\u0061b)", "[" + node(R"(c\\d)", "[" + node("e") + "]") + "]") + "," +
                           R"({"children": [], "text": "\"\u00e9\ud83d\ude00\n", "id": "f"})" + "]";
  // In turn: a valid outline, a duplicate id hidden by an escape, a fourth level followed by an
  // empty id, and a revision one above the limit.
  return {
      "{\n  \"schemaVersion\": 1,\n  \"documentId\": \"d\\u0031\",\n  \"revision\": 7,\n  \"updatedAt\": \"t\",\n"
      "  \"nodes\": " +
          tree + "\n}",
      document(R"([{"id": "\u0061b", "text": "\u0078y", "children": []}, )"
               R"({"id": "x", "text": "\n", "children": [{"id": "ab", "text": "", "children": []}]}])"),
      document("[" + node("a", "[" + node("b", "[" + node("c", "[" + node("d") + "]") + "]") + "]") + "," + node("") +
               "]"),
      document("[" + node("a") + "]", header_with("revision", "9007199254740992")),
  };
}

TEST(ValidateOutlineText, AnswersAsReadingTheWholeTreeDoesForEveryDamagedText) {
  // Structural characters, number parts, a control character and the first byte of an unfinished
  // UTF-8 sequence; the empty string deletes the byte.
  const std::string replacements[] = {"\"", "\\", "{", "}", "[", "]", ",", ":", "0", "-", "x", " ", "\x01", "\xC3", ""};
  int compared = 0;
  for (const std::string& seed : seed_outlines()) {
    std::vector<std::string> texts{seed};
    // Goes byte by byte, so damage also lands inside escapes and numbers. Each position gives one
    // truncation and 15 replacements: a seed of n bytes yields 1 + 16n texts.
    for (std::size_t at = 0; at < seed.size(); ++at) {
      texts.push_back(seed.substr(0, at));
      for (const std::string& r : replacements) texts.push_back(seed.substr(0, at) + r + seed.substr(at + 1));
    }
    for (const std::string& text : texts) {
      // Stops at the first difference, since one mistake would otherwise repeat over many texts.
      ASSERT_EQ(check(text), check_by_whole_reading(text)) << text;
      ++compared;
    }
  }
  // Guards against a test that passes because the seeds or loops shrank to almost nothing.
  EXPECT_GT(compared, 5000);
}

}  // namespace
