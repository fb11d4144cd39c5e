#pragma once
// Errors are values: one line of text, passed up unchanged until the program prints it.
//
// Expected<T> is a small result type holding either a T or an Error (std::expected is not
// available to every compiler the project builds with, clang 14 for the fuzz targets);
// Expected<void> is success or an Error, for a step that gives nothing back.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace rigscout {

struct Error {
  std::string text;
  bool operator==(const Error&) const = default;
};

// What a failing function returns; converts to any Expected<T>.
struct Failure {
  Error error;
};

inline Failure fail(std::string text) { return Failure{Error{std::move(text)}}; }
inline Failure fail(Error err) { return Failure{std::move(err)}; }

template <typename T>
class Expected {
 public:
  template <typename U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
           !std::is_same_v<std::remove_cvref_t<U>, Expected>)
      Expected(U&& value)  // NOLINT: implicit, like std::expected
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Expected(Failure f) : v_(std::in_place_index<1>, std::move(f.error)) {}  // NOLINT: implicit

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class Expected<void> {
 public:
  Expected() = default;                                // success
  Expected(Failure f) : error_(std::move(f.error)) {}  // NOLINT: implicit, like std::expected

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace rigscout
