#pragma once
// Errors are values: one line of text, passed up unchanged until the program prints it.

#include <expected>
#include <string>
#include <utility>

namespace rigscout {

struct Error {
  std::string text;
};

template <typename T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace rigscout
