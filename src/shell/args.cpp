/*
 * Gives a command typed access to its JSON arguments and words the errors when one is missing or
 * unsuitable. Each getter looks its key up through the same finder, checks the JSON type before
 * converting, and on failure returns an error that names the key and the command. The
 * range-checked integer getter builds on the plain one.
 */
#include "shell/args.h"

#include <cmath>
#include <limits>

namespace kelo::shell {

std::string printable_name(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test without
    // this cast, escaping parts of UTF-8 characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\u00";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xf];
    } else if (c == '\\') {
      text += "\\\\";
    } else {
      text += c;
    }
  }
  return text;
}

std::string describe_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // dump() adds the quotes and escapes itself, so no backticks are put around it.
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

Args::Args(std::string_view command, const nlohmann::json& args) : command_(printable_name(command)), args_(args) {}

Error Args::invalid(std::string_view key, std::string_view reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason));
}

// Arguments that are not an object give nullptr too, so callers report the key as missing. A key
// present with the value null is found, and then fails the type checks of the typed getters.
const nlohmann::json* Args::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

namespace {
std::string missing(std::string_view key) { return "missing required key `" + std::string(key) + "`"; }
std::string wrong(const nlohmann::json& v, std::string_view wanted) {
  return "invalid type: " + describe_json(v) + ", expected " + std::string(wanted);
}
}  // namespace

Result<nlohmann::json> Args::value(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return invalid(key, missing(key));
  return *v;
}

Result<std::string> Args::string(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return invalid(key, missing(key));
  if (!v->is_string()) return invalid(key, wrong(*v, "a string"));
  return v->get<std::string>();
}

Result<bool> Args::boolean(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return invalid(key, missing(key));
  if (!v->is_boolean()) return invalid(key, wrong(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::int64_t> Args::integer(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return invalid(key, missing(key));
  // Tested first because is_number_integer() is also true for unsigned values. Without the limit,
  // 9223372036854775808 would turn negative in the conversion.
  if (v->is_number_unsigned()) {
    if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return invalid(key, "invalid value: " + describe_json(*v) + ", expected i64");
    }
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  // Floating point numbers are refused even when whole, such as 2.0.
  if (!v->is_number_integer()) return invalid(key, wrong(*v, "i64"));
  return v->get<std::int64_t>();
}

}  // namespace kelo::shell

namespace kelo::shell {

// Both bounds are inclusive: with 1 to 3, 3 passes and 4 is refused. Errors from integer() are
// handed on unchanged.
Result<std::int64_t> Args::integer_in(std::string_view key, std::int64_t min, std::int64_t max) const {
  auto v = integer(key);
  if (!v) return v;
  if (*v < min || *v > max) {
    return invalid(key, "invalid value: integer `" + std::to_string(*v) + "`, expected an integer from " +
                            std::to_string(min) + " to " + std::to_string(max));
  }
  return v;
}

}  // namespace kelo::shell
