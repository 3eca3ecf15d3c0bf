#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelo {

// A failure as the user will read it (after the page's own prefix).
struct Error {
  std::string message;
};

// The value of an operation that can fail with a message. std::expected is
// not in GCC 12's C++20 library, so this is the small subset we use.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  // From a value, or the result of a value, that converts (one JSON flavour
  // to another). clang-format 14 would pull the requires-clauses onto the
  // constructors' lines.
  // clang-format off
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, T> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             std::is_convertible_v<U, T>)
  Result(U&& value)  // NOLINT: implicit by design
      : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  template <class U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U, T>)
  Result(Result<U> other)  // NOLINT: implicit by design
      : state_(other ? std::variant<T, Error>(std::in_place_index<0>, T(std::move(other).value()))
                     : std::variant<T, Error>(std::in_place_index<1>, other.error())) {}
  // clang-format on

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(state_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  const std::string& message() const { return error_.message; }

 private:
  Error error_;
  bool failed_ = false;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace kelo
