/*
 * Feeds short JSON texts to read_strict and compares the whole message, line and column included,
 * so that a change of wording or position fails a test. The probe types describe their members
 * through json_record overloads, and outcome<T> reduces a read of T to one string. That common
 * shape lets check walk a table whose rows read different types. Where the decoded value matters
 * as well, a test calls read_strict directly. The last test covers debug_quoted, which escapes
 * strings for display.
 */
#include "json/strict_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/debug_text.h"

namespace probe {

using kelo::json::field;
using kelo::json::Record;

// One member "v" of type T: the smallest record that shows a value's messages.
template <class T>
struct Wrap {
  T v{};
};

// The type_identity argument carries no data and serves to pick the overload by type. These
// overloads sit in namespace probe, beside the types they describe, so that argument-dependent
// lookup can find them.
template <class T>
const Record<Wrap<T>>& json_record(std::type_identity<Wrap<T>>) {
  // A function-local static is built on the first call and lives until the program ends, so the
  // returned reference stays valid.
  static const Record<Wrap<T>> record{"Wrap", {field("v", &Wrap<T>::v)}};
  return record;
}

// One required and one optional member, so that the two treatments of absence can be told apart:
// {} is refused for x, never for y.
struct Inner {
  std::int32_t x = 0;
  std::optional<std::int32_t> y;
};
const Record<Inner>& json_record(std::type_identity<Inner>) {
  static const Record<Inner> record{"Inner", {field("x", &Inner::x), field("y", &Inner::y)}};
  return record;
}

// Holds records inside a list and inside an optional, and has three members, which is enough to
// bring out the "expected one of" wording.
struct Outer {
  std::vector<Inner> items;
  std::optional<Inner> extra;
  std::string name;
};
const Record<Outer>& json_record(std::type_identity<Outer>) {
  static const Record<Outer> record{
      "Outer", {field("items", &Outer::items), field("extra", &Outer::extra), field("name", &Outer::name)}};
  return record;
}

// A chain of objects, each optionally holding a list of the next: nests
// arrays and objects alternately, as deep as a test needs.
struct Chain {
  // A vector may name Chain while Chain is still incomplete, which an optional<Chain> could not.
  // The optional lets the innermost object be a plain {}.
  std::optional<std::vector<Chain>> c;
};
const Record<Chain>& json_record(std::type_identity<Chain>) {
  static const Record<Chain> record{"Chain", {field("c", &Chain::c)}};
  return record;
}

}  // namespace probe

namespace {

using probe::Wrap;

// "ok" or the reader's message.
template <class T>
std::string outcome(std::string_view text) {
  // The decoded value is dropped here, so "ok" proves acceptance and nothing about what was read.
  kelo::Result<T> result = kelo::json::read_strict<T>(text);
  return result ? "ok" : result.message();
}

struct Case {
  std::string text;
  // Points at an instantiation of outcome, which keeps the type to read out of Case itself.
  std::string (*read)(std::string_view);
  std::string expected;
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the text printed
// with it identifies the row.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << "text: " << c.text;
}

// A number with a fraction or exponent counts as floating point even when its value is whole, so
// 1.0 and 1e0 are an invalid type for u32. An integer outside the member's range is an invalid
// value instead, as 256 is for u8. 18446744073709551616 is 2^64, one past the u64 maximum, and is
// reported as floating point, rounded to 18446744073709552000.0. An exponent that overflows is
// refused as out of range, while 1e-400 underflows to 0.0 and then fails on its type.
TEST(StrictReader, NumbersWrittenAsIntegersOnlyAndWithinRange) {
  // Columns count from 1. In {"v": 1.0} the number fills columns 7 to 9, and a type fault is
  // placed on its last character, 9. A malformed number is placed on the character that broke it:
  // in {"v": 01} that is the 1 in column 8.
  check({
      {R"({"v": 0})", outcome<Wrap<std::uint32_t>>, "ok"},
      {R"({"v": 4294967295})", outcome<Wrap<std::uint32_t>>, "ok"},
      {R"({"v": 18446744073709551615})", outcome<Wrap<std::uint64_t>>, "ok"},
      {R"({"v": -2147483648})", outcome<Wrap<std::int32_t>>, "ok"},
      {R"({"v": 1.0})", outcome<Wrap<std::uint32_t>>,
       "invalid type: floating point `1.0`, expected u32 at line 1 column 9"},
      {R"({"v": 1e0})", outcome<Wrap<std::uint32_t>>,
       "invalid type: floating point `1.0`, expected u32 at line 1 column 9"},
      {R"({"v": 5.25})", outcome<Wrap<std::uint64_t>>,
       "invalid type: floating point `5.25`, expected u64 at line 1 column 10"},
      {R"({"v": 1E21})", outcome<Wrap<std::uint64_t>>,
       "invalid type: floating point `1000000000000000000000.0`, expected u64 at line 1 column 10"},
      {R"({"v": 2.5e-7})", outcome<Wrap<std::uint64_t>>,
       "invalid type: floating point `0.00000025`, expected u64 at line 1 column 12"},
      {R"({"v": -0})", outcome<Wrap<std::int64_t>>,
       "invalid type: floating point `-0.0`, expected i64 at line 1 column 8"},
      {R"({"v": 18446744073709551616})", outcome<Wrap<std::uint64_t>>,
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 26"},
      {R"({"v": -1})", outcome<Wrap<std::uint64_t>>, "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      // Named by width and sign, whichever spelling of the type a record uses.
      {R"({"v": -1})", outcome<Wrap<unsigned long long>>,
       "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {R"({"v": 256})", outcome<Wrap<std::uint8_t>>, "invalid value: integer `256`, expected u8 at line 1 column 9"},
      {R"({"v": -32769})", outcome<Wrap<std::int16_t>>,
       "invalid value: integer `-32769`, expected i16 at line 1 column 12"},
      {R"({"v": 4294967296})", outcome<Wrap<std::uint32_t>>,
       "invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
      {R"({"v": 2147483648})", outcome<Wrap<std::int32_t>>,
       "invalid value: integer `2147483648`, expected i32 at line 1 column 16"},
      {R"({"v": -2147483649})", outcome<Wrap<std::int32_t>>,
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 17"},
      {R"({"v": 1e400})", outcome<Wrap<std::uint32_t>>, "number out of range at line 1 column 11"},
      {R"({"v": 1e-400})", outcome<Wrap<std::uint32_t>>,
       "invalid type: floating point `0.0`, expected u32 at line 1 column 12"},
      {R"({"v": 01})", outcome<Wrap<std::uint32_t>>, "invalid number at line 1 column 8"},
      {R"({"v": 1.})", outcome<Wrap<std::uint32_t>>, "invalid number at line 1 column 9"},
      {R"({"v": -})", outcome<Wrap<std::int32_t>>, "invalid number at line 1 column 8"},
      {R"({"v": 1e})", outcome<Wrap<std::int32_t>>, "invalid number at line 1 column 9"},
  });
}

// A refused scalar has been read to its end, so "true" in columns 7 to 12 is reported at 12. A
// list or object is refused at its opening bracket before that is consumed: the column is 6 for a
// bracket in column 7, and 0 for a top-level []. Misspelt literals are syntax faults whatever type
// the member has, which is why falsy in a string member gives "expected ident".
TEST(StrictReader, ValuesOfTheWrongTypeAreNamed) {
  check({
      {R"({"v": "true"})", outcome<Wrap<bool>>,
       R"(invalid type: string "true", expected a boolean at line 1 column 12)"},
      {R"({"v": "a\"b"})", outcome<Wrap<bool>>,
       R"(invalid type: string "a\"b", expected a boolean at line 1 column 12)"},
      {R"({"v": true})", outcome<Wrap<std::string>>,
       "invalid type: boolean `true`, expected a string at line 1 column 10"},
      {R"({"v": null})", outcome<Wrap<std::uint32_t>>, "invalid type: null, expected u32 at line 1 column 10"},
      {R"({"v": [1]})", outcome<Wrap<std::uint32_t>>, "invalid type: sequence, expected u32 at line 1 column 6"},
      {R"({"v": {}})", outcome<Wrap<std::string>>, "invalid type: map, expected a string at line 1 column 6"},
      {R"({"v": 3})", outcome<Wrap<std::vector<std::uint32_t>>>,
       "invalid type: integer `3`, expected a sequence at line 1 column 7"},
      {R"({"v": "x"})", outcome<Wrap<probe::Inner>>,
       R"(invalid type: string "x", expected struct Inner at line 1 column 9)"},
      {R"([])", outcome<probe::Inner>, "invalid type: sequence, expected struct Inner at line 1 column 0"},
      {R"({"v": tru})", outcome<Wrap<bool>>, "expected ident at line 1 column 10"},
      {R"({"v": falsy})", outcome<Wrap<std::string>>, "expected ident at line 1 column 11"},
      {R"({"v": nul)", outcome<Wrap<std::optional<std::uint32_t>>>, "EOF while parsing a value at line 1 column 9"},
      {R"({"v": x})", outcome<Wrap<bool>>, "expected value at line 1 column 7"},
      // Nullable members take null and may be absent; anything else must still fit.
      {R"({"v": null})", outcome<Wrap<std::optional<std::uint32_t>>>, "ok"},
      {R"({})", outcome<Wrap<std::optional<std::uint32_t>>>, "ok"},
      {R"({"v": "x"})", outcome<Wrap<std::optional<std::uint32_t>>>,
       R"(invalid type: string "x", expected u32 at line 1 column 9)"},
  });
}

TEST(StrictReader, StringEscapesAndSurrogates) {
  check({
      {R"({"v": "\u00e9\ud83d\ude00\n\/"})", outcome<Wrap<std::string>>, "ok"},
      {R"({"v": "a\qb"})", outcome<Wrap<std::string>>, "invalid escape at line 1 column 10"},
      {R"({"v": "\u12"})", outcome<Wrap<std::string>>, "invalid escape at line 1 column 12"},
      {R"({"v": "\ud800"})", outcome<Wrap<std::string>>, "lone leading surrogate in hex escape at line 1 column 13"},
      {R"({"v": "\ud800\u0041"})", outcome<Wrap<std::string>>,
       "lone leading surrogate in hex escape at line 1 column 19"},
      {R"({"v": "\udc00"})", outcome<Wrap<std::string>>, "lone trailing surrogate in hex escape at line 1 column 13"},
      {"{\"v\": \"a\tb\"}", outcome<Wrap<std::string>>,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"{\"v\": \"\xff\"}", outcome<Wrap<std::string>>, "invalid unicode code point at line 1 column 9"},
      {R"({"v": "a)", outcome<Wrap<std::string>>, "EOF while parsing a string at line 1 column 8"},
      {R"({"v": "\u00)", outcome<Wrap<std::string>>, "EOF while parsing a string at line 1 column 11"},
  });
  auto decoded = kelo::json::read_strict<Wrap<std::string>>(R"({"v": "\u00e9\ud83d\ude00\n\/"})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->v, "\xC3\xA9\xF0\x9F\x98\x80\n/");
}

TEST(StrictReader, SyntaxFaultsAndWhereReadingStopped) {
  check({
      {"", outcome<Wrap<bool>>, "EOF while parsing a value at line 1 column 0"},
      {"  \n ", outcome<Wrap<bool>>, "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{\"v\": true}", outcome<Wrap<bool>>, "expected value at line 1 column 1"},
      {"{\"v\": true}\r\n\t ", outcome<Wrap<bool>>, "ok"},
      {R"({"v": true} x)", outcome<Wrap<bool>>, "trailing characters at line 1 column 13"},
      {R"({"v": true}{})", outcome<Wrap<bool>>, "trailing characters at line 1 column 12"},
      {R"({)", outcome<Wrap<bool>>, "EOF while parsing an object at line 1 column 1"},
      {R"({"v")", outcome<Wrap<bool>>, "EOF while parsing an object at line 1 column 4"},
      {R"({"v": )", outcome<Wrap<bool>>, "EOF while parsing a value at line 1 column 6"},
      {R"({"v": true)", outcome<Wrap<bool>>, "EOF while parsing an object at line 1 column 10"},
      {R"({"v" true})", outcome<Wrap<bool>>, "expected `:` at line 1 column 6"},
      {R"({"v": true,})", outcome<Wrap<bool>>, "trailing comma at line 1 column 12"},
      {R"({"v": true "w": 1})", outcome<Wrap<bool>>, "expected `,` or `}` at line 1 column 12"},
      {R"({1: true})", outcome<Wrap<bool>>, "key must be a string at line 1 column 2"},
      {R"({"v": [1)", outcome<Wrap<std::vector<std::uint32_t>>>, "EOF while parsing a list at line 1 column 8"},
      {R"({"v": [)", outcome<Wrap<std::vector<std::uint32_t>>>, "EOF while parsing a list at line 1 column 7"},
      {R"({"v": [1,]})", outcome<Wrap<std::vector<std::uint32_t>>>, "trailing comma at line 1 column 10"},
      {R"({"v": [1 2]})", outcome<Wrap<std::vector<std::uint32_t>>>, "expected `,` or `]` at line 1 column 10"},
      {R"({"v": [,1]})", outcome<Wrap<std::vector<std::uint32_t>>>, "expected value at line 1 column 8"},
  });
}

// A missing member can be known only once the object closes, so it is placed at the closing brace:
// column 2 for {}, column 3 for { }. An unknown name is reported after the blanks behind it but
// before the colon, which gives 4 for {"w": 1} and 5 for {"w" : 1}. The list of expected names
// changes its wording with its length: one name, two joined by "or", or "one of" for three.
TEST(StrictReader, MembersMissingUnknownOrRepeated) {
  check({
      {"{}", outcome<Wrap<bool>>, "missing field `v` at line 1 column 2"},
      {"{ }  ", outcome<Wrap<bool>>, "missing field `v` at line 1 column 3"},
      {R"({"w": 1})", outcome<Wrap<bool>>, "unknown field `w`, expected `v` at line 1 column 4"},
      {R"({"w" : 1})", outcome<Wrap<bool>>, "unknown field `w`, expected `v` at line 1 column 5"},
      {R"({"v": true, "v": false})", outcome<Wrap<bool>>, "duplicate field `v` at line 1 column 15"},
      {R"({"x": 1, "z": 2})", outcome<probe::Inner>, "unknown field `z`, expected `x` or `y` at line 1 column 12"},
      {R"({"q": 1})", outcome<probe::Outer>,
       "unknown field `q`, expected one of `items`, `extra`, `name` at line 1 column 4"},
      // The first missing member in declaration order; optional ones may be absent.
      {R"({"extra": null})", outcome<probe::Outer>, "missing field `items` at line 1 column 15"},
      {R"({"items": [], "name": ""})", outcome<probe::Outer>, "ok"},
      // A nested record's fault is placed in the nested object, not where its list ends.
      {R"({"items": [{}], "name": ""})", outcome<probe::Outer>, "missing field `x` at line 1 column 13"},
      {R"({"items": [{"z": 1}]})", outcome<probe::Outer>, "unknown field `z`, expected `x` or `y` at line 1 column 15"},
      {"{\n  \"items\": [],\n  \"extra\": {\"x\": 1, \"x\": 2},\n  \"name\": \"\"\n}", outcome<probe::Outer>,
       "duplicate field `x` at line 3 column 23"},
      {R"({"items": [], "name": "", "extra": {"x": 1}, "name": ""})", outcome<probe::Outer>,
       "duplicate field `name` at line 1 column 51"},
  });
}

// "{"c":[" repeated: each level opens an object and an array.
std::string chain(int levels, bool innermost_list) {
  std::string text;
  // The last level gets a bare { unless it is to hold a list. For example, chain(2, false) gives
  // {"c":[{}]} and chain(1, true) gives {"c":[]}.
  for (int i = 0; i < levels; ++i) text += i + 1 < levels || innermost_list ? R"({"c":[)" : "{";
  if (innermost_list)
    text += "]}";
  else
    text += "}";
  // Starts at 1 because the innermost level has just been closed.
  for (int i = 1; i < levels; ++i) text += "]}";
  return text;
}

TEST(StrictReader, NestingOf128OrMoreIsRefused) {
  // 64 objects and 63 lists: 127 levels.
  EXPECT_EQ(outcome<probe::Chain>(chain(64, false)), "ok");
  // 64 objects and 64 lists: the 128th opening bracket is refused.
  std::string deep = chain(64, true);
  // Each level adds the six characters {"c":[ to the text. The 63 complete levels before the last
  // take 378 columns, and the refused bracket is the sixth character of level 64, so the column is
  // 384.
  EXPECT_EQ(outcome<probe::Chain>(deep), "recursion limit exceeded at line 1 column " + std::to_string(63 * 6 + 6));
  // Far deeper input is refused the same way, without exhausting the stack.
  EXPECT_EQ(outcome<probe::Chain>(chain(100000, true)), "recursion limit exceeded at line 1 column 384");
}

// Members are given out of declaration order, in the outer record and in the second item, because
// order must not matter to the reader.
TEST(StrictReader, ReadsEveryMemberItKnows) {
  auto outer = kelo::json::read_strict<probe::Outer>(
      R"({"name": "n", "items": [{"x": -5}, {"y": 7, "x": 2147483647}], "extra": {"x": 0, "y": null}})");
  // Stops the test here on failure, since the lines below dereference the result.
  ASSERT_TRUE(outer) << outer.message();
  EXPECT_EQ(outer->name, "n");
  // The size has to be right before the items are indexed.
  ASSERT_EQ(outer->items.size(), 2u);
  EXPECT_EQ(outer->items[0].x, -5);
  EXPECT_FALSE(outer->items[0].y.has_value());
  // An empty optional never equals 7, so this checks presence and value together.
  EXPECT_EQ(outer->items[1].y, 7);
  EXPECT_EQ(outer->items[1].x, 2147483647);
  ASSERT_TRUE(outer->extra.has_value());
  // A null leaves the optional empty, the same outcome as the absent y of the first item.
  EXPECT_FALSE(outer->extra->y.has_value());
}

TEST(DebugQuoted, EscapesAsMessagesShowStringsAndPaths) {
  using kelo::json::debug_quoted;
  EXPECT_EQ(debug_quoted(R"(C:\Users\a "b")"), R"("C:\\Users\\a \"b\"")");
  // The expected text has no trace of the trailing \0, because a conversion from a plain literal
  // stops at the first NUL.
  EXPECT_EQ(debug_quoted("tab\there\nnul\0"), "\"tab\\there\\nnul\"");
  EXPECT_EQ(debug_quoted(std::string("a\0b\x01", 4)), R"("a\0b\u{1}")");
  // Valid UTF-8 passes through unescaped, and a byte that belongs to no character is shown in
  // hexadecimal.
  EXPECT_EQ(debug_quoted("\xE3\x81\x82\xFF"), "\"\xE3\x81\x82\\xFF\"");
}

}  // namespace
