#pragma once

#include <jsc/jsc.h>

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace kelo::shell {

// Bounds on what the page may send in one bridge message: the commands need a
// depth of a few levels, and the largest argument is the outline's text.
inline constexpr int kBridgeMaxDepth = 64;
inline constexpr std::size_t kBridgeMaxValues = 100000;
inline constexpr std::size_t kBridgeMaxBytes = 64 * 1024 * 1024;

// The page's message as the JSON value JSON.stringify would give, read from
// the JavaScript value in one bounded walk without recursion. Going through
// JSON text instead would escape, copy and parse the outline's text once
// more on every save. Fails with "it is nested more than …", "it has more
// than … values" or "it is larger than … bytes".
Result<nlohmann::json> read_bridge_message(JSCValue* message);

// The same depth and count bounds as a script run in the page before its own:
// WebKit serialises a message recursively inside the web process, which a
// deeply nested value would crash before the host could refuse it.
std::string bridge_guard_script(const std::string& handler);

}  // namespace kelo::shell
