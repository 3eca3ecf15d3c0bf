#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace kelo::shell {

// Reads a command's arguments object. Every failure carries the bridge's
// own message, naming the argument and the command, so a page bug reads
// differently from a command's own failure.
class Args {
 public:
  Args(std::string_view command, const nlohmann::json& args);

  Result<std::string> string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  // An integer from `min` to `max`, both included.
  Result<std::int64_t> integer_in(std::string_view key, std::int64_t min, std::int64_t max) const;
  // Any JSON value; only its presence is checked.
  Result<nlohmann::json> value(std::string_view key) const;

  // The message for argument `key` failing with `reason`.
  Error invalid(std::string_view key, std::string_view reason) const;

 private:
  const nlohmann::json* find(std::string_view key) const;

  std::string command_;
  const nlohmann::json& args_;
};

// A command name as error texts show it: control characters (a NUL among
// them, which would end a C string) written as \u00XX, backslashes doubled.
std::string printable_name(std::string_view name);

// How a JSON value is named in a type message: "integer `5`", "string \"a\"", ...
std::string describe_json(const nlohmann::json& value);

}  // namespace kelo::shell
