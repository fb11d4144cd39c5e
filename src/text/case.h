#pragma once
// Unicode simple case mapping, one character to one character. Bytes that are not valid UTF-8
// are copied unchanged.

#include <string>
#include <string_view>

namespace rigscout::text {

std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

}  // namespace rigscout::text
