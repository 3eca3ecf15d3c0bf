#include "shell/args.h"

#include <cmath>
#include <limits>

namespace kelo::shell {

std::string describe_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

Args::Args(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

Error Args::invalid(std::string_view key, std::string_view reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason));
}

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

Result<double> Args::number(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return invalid(key, missing(key));
  if (!v->is_number()) return invalid(key, wrong(*v, "a number"));
  return v->get<double>();
}

Result<std::int64_t> Args::integer(std::string_view key) const {
  const auto* v = find(key);
  if (!v) return invalid(key, missing(key));
  if (v->is_number_unsigned()) {
    if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return invalid(key, "invalid value: " + describe_json(*v) + ", expected i64");
    }
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  }
  if (!v->is_number_integer()) return invalid(key, wrong(*v, "i64"));
  return v->get<std::int64_t>();
}

}  // namespace kelo::shell
