#pragma once

// Strict reading of JSON records: every member required unless it is a
// std::optional, unknown and repeated members refused, integers written as
// plain integers. A fault reads like "missing field `id` at line 3 column 5":
// the message forms users of the common Rust JSON reader know, then where
// reading stopped (lines from 1, columns in bytes from the line start).
//
// A record is described once, declaratively:
//
//   const json::Record<Geometry>& json_record(std::type_identity<Geometry>) {
//     static const json::Record<Geometry> record{
//         "Geometry", {json::field("x", &Geometry::x), json::field("y", &Geometry::y)}};
//     return record;
//   }
//   Result<Geometry> g = json::read_strict<Geometry>(text);
//   nlohmann::ordered_json value = json::write_record(g);  // members in declared order
//
// The one declaration serves reading and writing, so a file's keys are named once.
// json_record is found by argument-dependent lookup, so it lives in the
// record's own namespace; records may nest and hold vectors of records.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace kelo::json {

// A reading fault. Faults of a record as a whole (missing, unknown or repeated
// members) are raised unplaced and get their place from the enclosing object.
struct ReadFault {
  std::string message;
  std::size_t index = 0;  // byte offset where reading stopped
  bool placed = false;
};

// Arrays and objects nested this deep are refused.
inline constexpr int kRecursionLimit = 128;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Values. Each skips leading whitespace and throws ReadFault on a fault.
  // `expected` names the wanted type in "invalid type" messages ("u32", "a boolean").
  bool read_bool();
  std::string read_string();
  // A string as read_string reads it, without a copy where it holds no
  // escape: a view of the text, else of `scratch` (valid until its next use).
  std::string_view read_string_view(std::string& scratch);
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view expected);
  std::int64_t read_signed(std::int64_t min, std::int64_t max, std::string_view expected);
  // Consumes `null` if it comes next; answers whether it did.
  bool read_null();

  // Reads an array, calling `element()` with the reader placed at each element.
  template <class F>
  void read_array(std::string_view expected, F&& element) {
    open_container('[', expected);
    bool first = true;
    try {
      while (next_element(first)) element();
    } catch (ReadFault& fault) {
      close_after_fault(fault, ']');
      throw;
    }
    close_container(']');
  }

  // Reads an object, calling `member(key)` right after each key (so that
  // faults about the key are placed there); it calls begin_value() and then
  // reads the value. `at_end()` runs before the closing brace is taken, so
  // that its faults are placed just after the brace.
  template <class F, class G>
  void read_object(std::string_view expected, F&& member, G&& at_end) {
    open_container('{', expected);
    bool first = true;
    try {
      std::string_view key;
      while (next_key(first, key)) {
        // A key written with escapes is decoded into key_, which the keys
        // inside its value reuse: it is taken out for the member's while.
        std::string held;
        if (key.data() == key_.data()) {
          held = std::move(key_);
          key = held;
        }
        member(key);
      }
      at_end();
    } catch (ReadFault& fault) {
      close_after_fault(fault, '}');
      throw;
    }
    close_container('}');
  }

  // Takes the colon between a member's key and its value.
  void begin_value();

  // A fault of the record being read (placed where its object stops).
  [[noreturn]] static void fail(std::string message);

  // After the value: only JSON whitespace may follow.
  void finish();

  // "<message> at line L column C".
  std::string describe(const ReadFault& fault) const;

 private:
  void open_container(char open, std::string_view expected);
  bool next_element(bool& first);
  bool next_key(bool& first, std::string_view& key);
  void close_container(char close);
  void close_after_fault(ReadFault& fault, char close);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string key_;  // the last key, when it held escapes

  friend class ReaderInternals;
};

// How a value of a member type is read. Specialised below for bool,
// std::string, the integer types, std::vector and std::optional; records use
// the primary template through json_record.
template <class V, class = void>
struct ValueReader;

template <class V>
concept StrictRecord = requires {
  json_record(std::type_identity<V>{});
};

template <class T>
class Record {
 public:
  struct Field {
    std::string_view name;
    std::function<void(Reader&, T&)> read;
    bool may_be_absent = false;
    std::function<nlohmann::ordered_json(const T&)> write;
  };

  Record(std::string_view name, std::initializer_list<Field> fields)
      : expected_("struct " + std::string(name)), fields_(fields) {
    // The seen-members mask has one bit per field.
    if (fields_.size() > 64) throw std::length_error("a strict record has at most 64 fields");
    unknown_suffix_ = expected_names();
  }

  // "struct Name", as invalid-type messages name the record.
  const std::string& expected() const { return expected_; }

  // The members in declared order; an absent optional is written as null.
  nlohmann::ordered_json write(const T& value) const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const Field& f : fields_) object[std::string(f.name)] = f.write(value);
    return object;
  }

  T read(Reader& reader) const {
    T value{};
    read_into(reader, value);
    return value;
  }

  // read() into a value the caller made: fields reading into it may use what
  // it already holds (where a node sits in the tree, say).
  void read_into(Reader& reader, T& value) const {
    std::uint64_t seen = 0;
    reader.read_object(
        expected_,
        [&](std::string_view key) {
          std::size_t i = 0;
          while (i < fields_.size() && fields_[i].name != key) ++i;
          if (i == fields_.size()) Reader::fail("unknown field `" + std::string(key) + "`, " + unknown_suffix_);
          if (seen & (std::uint64_t{1} << i)) Reader::fail("duplicate field `" + std::string(key) + "`");
          seen |= std::uint64_t{1} << i;
          reader.begin_value();
          fields_[i].read(reader, value);
        },
        [&] {
          for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (!(seen & (std::uint64_t{1} << i)) && !fields_[i].may_be_absent) {
              Reader::fail("missing field `" + std::string(fields_[i].name) + "`");
            }
          }
        });
  }

 private:
  std::string expected_names() const {
    if (fields_.empty()) return "there are no fields";
    // Appended, not "`" + std::string(n): GCC 12's optimiser takes that form
    // for an overlapping copy (-Wrestrict) in the Windows cross build.
    auto quoted = [](std::string_view n) {
      std::string text(1, '`');
      text.append(n).push_back('`');
      return text;
    };
    if (fields_.size() == 1) return "expected " + quoted(fields_[0].name);
    if (fields_.size() == 2) return "expected " + quoted(fields_[0].name) + " or " + quoted(fields_[1].name);
    std::string text = "expected one of ";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i > 0) text += ", ";
      text += quoted(fields_[i].name);
    }
    return text;
  }

  std::string expected_;
  std::string unknown_suffix_;
  std::vector<Field> fields_;
};

template <class V>
struct IsOptional : std::false_type {};
template <class V>
struct IsOptional<std::optional<V>> : std::true_type {};

template <class V>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};

template <class V>
nlohmann::ordered_json write_value(const V& value) {
  if constexpr (StrictRecord<V>) {
    return json_record(std::type_identity<V>{}).write(value);
  } else if constexpr (IsOptional<V>::value) {
    return value ? write_value(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (IsVector<V>::value) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& element : value) array.push_back(write_value(element));
    return array;
  } else {
    return nlohmann::ordered_json(value);
  }
}

// A member of record T named `name`, stored in `member`. std::optional
// members may be absent or null; every other member is required.
template <class T, class V>
typename Record<T>::Field field(std::string_view name, V T::*member) {
  return {name, [member](Reader& reader, T& object) { object.*member = ValueReader<V>::read(reader); },
          IsOptional<V>::value, [member](const T& object) { return write_value(object.*member); }};
}

// A record as JSON, its members in the order its json_record declares them.
template <StrictRecord T>
nlohmann::ordered_json write_record(const T& value) {
  return json_record(std::type_identity<T>{}).write(value);
}

template <class V>
struct ValueReader<V, std::enable_if_t<StrictRecord<V>>> {
  static V read(Reader& reader) { return json_record(std::type_identity<V>{}).read(reader); }
};

template <>
struct ValueReader<bool> {
  static bool read(Reader& reader) { return reader.read_bool(); }
};

template <>
struct ValueReader<std::string> {
  static std::string read(Reader& reader) { return reader.read_string(); }
};

// Integer names as the wanted type is spelled in messages ("expected u32"):
// signedness and width, so every spelling of a type (long, long long) is named alike.
template <class I>
constexpr std::string_view integer_name() {
  constexpr std::string_view kNames[2][4] = {{"i8", "i16", "i32", "i64"}, {"u8", "u16", "u32", "u64"}};
  constexpr int kWidthIndex = sizeof(I) == 1 ? 0 : sizeof(I) == 2 ? 1 : sizeof(I) == 4 ? 2 : 3;
  return kNames[std::is_unsigned_v<I> ? 1 : 0][kWidthIndex];
}

template <class I>
struct ValueReader<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static_assert(sizeof(I) <= 8);
  static I read(Reader& reader) {
    if constexpr (std::is_unsigned_v<I>) {
      return static_cast<I>(reader.read_unsigned(std::numeric_limits<I>::max(), integer_name<I>()));
    } else {
      return static_cast<I>(
          reader.read_signed(std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), integer_name<I>()));
    }
  }
};

template <class E>
struct ValueReader<std::vector<E>> {
  static std::vector<E> read(Reader& reader) {
    std::vector<E> items;
    reader.read_array("a sequence", [&] { items.push_back(ValueReader<E>::read(reader)); });
    return items;
  }
};

template <class E>
struct ValueReader<std::optional<E>> {
  static std::optional<E> read(Reader& reader) {
    if (reader.read_null()) return std::nullopt;
    return ValueReader<E>::read(reader);
  }
};

// Reads the whole text as one T; nothing but whitespace may follow it.
template <class T>
Result<T> read_strict(std::string_view text) {
  Reader reader(text);
  try {
    T value = ValueReader<T>::read(reader);
    reader.finish();
    return value;
  } catch (const ReadFault& fault) {
    return kelo::fail(reader.describe(fault));
  }
}

}  // namespace kelo::json
