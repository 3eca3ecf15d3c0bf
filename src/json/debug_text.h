#pragma once

#include <string>
#include <string_view>

namespace kelo::json {

// `text` in double quotes with quotes, backslashes and control characters
// escaped, as Rust's Debug form writes strings and paths in messages
// ("string \"true\"", "at path \"C:\\\\Users\""). Bytes that are not UTF-8
// are written as \xNN.
std::string debug_quoted(std::string_view text);

}  // namespace kelo::json
