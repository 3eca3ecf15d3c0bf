#include "shell/gtk/bridge_message.h"

#include <cmath>
#include <memory>
#include <vector>

namespace kelo::shell {

namespace {

using nlohmann::json;

// What JSON.stringify leaves out of an object, and writes as null in an array.
bool has_no_json_form(JSCValue* value) { return jsc_value_is_undefined(value) || jsc_value_is_function(value); }

// A number as JSON.stringify writes it and a JSON parser reads it back: an
// integral value as an integer, anything else as a double, and NaN or an
// infinity as null. Past 2^53 JavaScript writes an integral value with
// rounded digits (2 ** 60 is "1152921504606847000"); those are read from
// JavaScriptCore's own text, so the host sees the number the page shows.
json number_value(JSCValue* value) {
  const double number = jsc_value_to_double(value);
  if (!std::isfinite(number)) return nullptr;
  if (number != std::trunc(number)) return number;
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (number >= 0 && number <= kExact) return static_cast<std::uint64_t>(number);
  if (number < 0 && number >= -kExact) return static_cast<std::int64_t>(number);
  char* text = jsc_value_to_string(value);
  json parsed = json::parse(text, nullptr, false);
  g_free(text);
  return parsed.is_discarded() ? json(number) : parsed;
}

std::string string_value(JSCValue* value) {
  // As bytes, not a C string: a NUL inside the text is kept.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data == nullptr ? "" : data, size);
  g_bytes_unref(bytes);
  return text;
}

struct Pending {
  JSCValue* value;  // owned
  json* slot;
  int depth;
};

}  // namespace

Result<json> read_bridge_message(JSCValue* message) {
  json root;
  std::vector<Pending> stack{{JSC_VALUE(g_object_ref(message)), &root, 0}};
  std::size_t seen = 0;
  std::size_t bytes = 0;
  std::optional<std::string> problem;
  const auto too_many = [] { return "it has more than " + std::to_string(kBridgeMaxValues) + " values"; };
  const auto add_bytes = [&](std::size_t n) {
    bytes += n;
    if (!problem && bytes > kBridgeMaxBytes)
      problem = "it is larger than " + std::to_string(kBridgeMaxBytes) + " bytes";
  };
  while (!stack.empty()) {
    Pending next = stack.back();
    stack.pop_back();
    std::unique_ptr<JSCValue, decltype(&g_object_unref)> owned(next.value, g_object_unref);
    if (problem) continue;  // only releasing what is left
    if (++seen > kBridgeMaxValues) {
      problem = too_many();
      continue;
    }
    JSCValue* value = next.value;
    json& slot = *next.slot;
    if (jsc_value_is_null(value) || has_no_json_form(value)) {
      slot = nullptr;
    } else if (jsc_value_is_boolean(value)) {
      slot = static_cast<bool>(jsc_value_to_boolean(value));
    } else if (jsc_value_is_number(value)) {
      slot = number_value(value);
    } else if (jsc_value_is_string(value)) {
      slot = string_value(value);
      add_bytes(slot.get_ref<const std::string&>().size());
    } else if (jsc_value_is_object(value)) {
      if (next.depth >= kBridgeMaxDepth) {
        problem = "it is nested more than " + std::to_string(kBridgeMaxDepth) + " levels deep";
        continue;
      }
      if (jsc_value_is_array(value)) {
        JSCValue* length_value = jsc_value_object_get_property(value, "length");
        const double length = jsc_value_to_double(length_value);
        g_object_unref(length_value);
        if (!(length >= 0) || seen + stack.size() + length > kBridgeMaxValues) {
          problem = too_many();
          continue;
        }
        slot = json::array();
        auto& elements = slot.get_ref<json::array_t&>();
        // Sized once, so the slots handed out below never move.
        elements.resize(static_cast<std::size_t>(length));
        for (std::size_t i = elements.size(); i-- > 0;) {
          JSCValue* element = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
          if (has_no_json_form(element)) {
            g_object_unref(element);  // stays null
          } else {
            stack.push_back({element, &elements[i], next.depth + 1});
          }
        }
      } else {
        slot = json::object();
        gchar** names = jsc_value_object_enumerate_properties(value);
        const std::size_t count = names == nullptr ? 0 : g_strv_length(names);
        if (seen + stack.size() + count > kBridgeMaxValues) {
          problem = too_many();
        } else {
          for (std::size_t i = 0; i < count; ++i) {
            JSCValue* member = jsc_value_object_get_property(value, names[i]);
            if (has_no_json_form(member)) {
              g_object_unref(member);
              continue;
            }
            const std::string name = names[i];
            add_bytes(name.size());
            // An object's members live in a std::map, whose nodes never move.
            stack.push_back({member, &slot[name], next.depth + 1});
          }
        }
        g_strfreev(names);
      }
    } else {
      slot = nullptr;  // a symbol or anything else without a JSON form
    }
  }
  if (problem) return fail(*problem);
  return root;
}

std::string bridge_guard_script(const std::string& handler) {
  return "(() => {"
         "const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers." +
         handler +
         ";"
         "if (!handler) return;"
         "const post = handler.postMessage.bind(handler);"
         "const tooLarge = (root) => {"
         "  const stack = [[root, 0]]; let seen = 0;"
         "  while (stack.length > 0) {"
         "    const [value, depth] = stack.pop();"
         "    if (++seen > " +
         std::to_string(kBridgeMaxValues) + ") return 'has more than " + std::to_string(kBridgeMaxValues) +
         " values';"
         "    if (value === null || typeof value !== 'object') continue;"
         "    if (depth >= " +
         std::to_string(kBridgeMaxDepth) + ") return 'is nested more than " + std::to_string(kBridgeMaxDepth) +
         " levels deep';"
         "    for (const key of Object.keys(value)) stack.push([value[key], depth + 1]);"
         "  }"
         "  return null;"
         "};"
         "Object.defineProperty(handler, 'postMessage', { value(message) {"
         "  const problem = tooLarge(message);"
         "  if (problem) return Promise.reject(new Error('invalid bridge message: it ' + problem));"
         "  return post(message);"
         "} });"
         "})();";
}

}  // namespace kelo::shell
