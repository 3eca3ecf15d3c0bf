// The bridge's reading of a page message, against JavaScriptCore's own
// JSON.stringify of the same value: the two must give the same JSON.
#include "shell/gtk/bridge_message.h"

#include <gtest/gtest.h>

#include <string>

namespace kelo::shell {
namespace {

// Each test gets a context of its own. Values from evaluate belong to the caller, which must
// release them with g_object_unref, and the context outlives them because it is released in the
// destructor.
class BridgeMessage : public ::testing::Test {
 protected:
  BridgeMessage() : context_(jsc_context_new()) {}
  ~BridgeMessage() override { g_object_unref(context_); }

  JSCValue* evaluate(const std::string& script) {
    return jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
  }

  Result<nlohmann::json> read(const std::string& expression) {
    // The parentheses make a leading { start an object literal; at the start of a script it would
    // open a block. As a call argument, below, the expression needs none.
    JSCValue* value = evaluate("(" + expression + ")");
    Result<nlohmann::json> read = read_bridge_message(value);
    g_object_unref(value);
    return read;
  }

  nlohmann::json stringified(const std::string& expression) {
    JSCValue* text = evaluate("JSON.stringify(" + expression + ")");
    char* chars = jsc_value_to_string(text);
    nlohmann::json parsed = nlohmann::json::parse(chars);
    g_free(chars);
    g_object_unref(text);
    return parsed;
  }

  JSCContext* context_;
};

TEST_F(BridgeMessage, GivesWhatJsonTextWouldGive) {
  // JSON.stringify writes NaN and Infinity as null and -0 as 0. It leaves undefined and functions
  // out of objects but puts null for them in lists. The large powers of two lie around the limits
  // of exact doubles and of 64-bit integers, where the choice between integer and floating point
  // is easiest to get wrong.
  const char* cases[] = {
      R"({cmd: 'save_outline', args: {contents: '{"nodes": []}'}})",
      "{cmd: 'x', args: {width: 2 ** 53 - 1, height: -300, scale: 1.5, big: 1e21, zero: -0, huge: 1.8e19}}",
      "{n: NaN, i: Infinity, u: undefined, f() {}, nested: {list: [1, undefined, () => 1, null, true, 'a']}}",
      "{text: '日本語の項目 \\u2028 \"quoted\" \\\\ tab\\t'}",
      "[[[[]]], {}, '', false]",
      "{cmd: 'plugin:window|set_size', args: {width: 2 ** 64, height: -(2 ** 63), small: -(2 ** 63) - 4096}}",
      "{a: 2 ** 53, b: -(2 ** 53), c: 2 ** 53 + 2, d: 2 ** 60, e: 18446744073709549568, f: -(2 ** 62)}",
  };
  for (const char* expression : cases) {
    Result<nlohmann::json> got = read(expression);
    ASSERT_TRUE(got) << expression << ": " << got.message();
    // This comparison treats 5 and 5.0 as equal, so it cannot stand alone; the dumped texts tell
    // them apart.
    EXPECT_EQ(got.value(), stringified(expression)) << expression;
    // Integers stay integers: the argument checks tell 5 from 5.0.
    EXPECT_EQ(got.value().dump(), stringified(expression).dump()) << expression;
  }
}

TEST_F(BridgeMessage, KeepsANulInsideAString) {
  Result<nlohmann::json> got = read("{cmd: 'no\\u0000such'}");
  ASSERT_TRUE(got);
  // The length of 7 counts the NUL. A name cut off at it would be just "no" and would fail here.
  EXPECT_EQ(got.value()["cmd"].get<std::string>(), std::string("no\0such", 7));
}

// Depth counts the outermost value: 64 wrappings of {} make 65 levels and are refused, while 63
// make 64 and pass. Values are counted over the whole message, since 400 lists of 300 hold 120000
// together although none is large alone. The list of 2 ** 31 has no elements set, so its length is
// enough to refuse it.
TEST_F(BridgeMessage, RefusesWhatIsTooDeepOrTooManyWithoutRecursing) {
  struct Case {
    const char* expression;
    const char* message;
  } cases[] = {
      {"(() => { let v = []; for (let i = 0; i < 30000; i++) v = [v]; return {args: {contents: v}}; })()",
       "it is nested more than 64 levels deep"},
      {"(() => { let v = {}; for (let i = 0; i < 64; i++) v = {v}; return v; })()",
       "it is nested more than 64 levels deep"},
      {"{list: new Array(100001).fill(0)}", "it has more than 100000 values"},
      {"{list: new Array(2 ** 31)}", "it has more than 100000 values"},
      {"{list: Array.from({length: 400}, () => new Array(300).fill(1))}", "it has more than 100000 values"},
  };
  for (const Case& c : cases) {
    Result<nlohmann::json> got = read(c.expression);
    ASSERT_FALSE(got) << c.expression;
    EXPECT_EQ(got.message(), c.message) << c.expression;
  }
  // Just inside the bounds.
  EXPECT_TRUE(read("(() => { let v = {}; for (let i = 0; i < 63; i++) v = {v}; return v; })()"));
  // 99990 leaves room under the bound for the list and the object around it.
  EXPECT_TRUE(read("{list: new Array(99990).fill(0)}"));
}

TEST_F(BridgeMessage, RefusesMoreTextThanTheBound) {
  // Each string is below the bound of 64 MiB, but together they make 70 MiB, so the refusal
  // depends on a running total.
  Result<nlohmann::json> got = read("{a: 'x'.repeat(40 * 1024 * 1024), b: 'y'.repeat(30 * 1024 * 1024)}");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.message(), "it is larger than 67108864 bytes");
}

}  // namespace
}  // namespace kelo::shell
