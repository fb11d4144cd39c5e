#pragma once
// ASCII-only text helpers for protocol text (header names and values, URL parts, environment
// values), where Unicode case mapping would be wrong; the letter case itself is text/ascii.h.

#include <string>
#include <string_view>

#include "text/ascii.h"

namespace rigscout::http {

using text::asciiEqualFold;
using text::asciiLower;

// v without the spaces, tabs and line ends around it.
inline std::string_view trimHeaderValue(std::string_view v) {
  const auto first = v.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = v.find_last_not_of(" \t\r\n");
  return v.substr(first, last - first + 1);
}

inline void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

}  // namespace rigscout::http
