#pragma once
// ASCII letter case, for protocol text (header names and values, URL parts, environment
// values) and HTML markup, where Unicode case mapping would be wrong: only A-Z and a-z fold.

#include <cstddef>
#include <string>
#include <string_view>

namespace rigscout::text {

constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// `lower` (lower-case ASCII) at s[pos], ignoring ASCII letter case.
inline bool foldedAt(std::string_view s, std::size_t pos, std::string_view lower) {
  if (pos > s.size() || s.size() - pos < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (lowerAscii(s[pos + i]) != lower[i]) return false;
  }
  return true;
}

inline bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace rigscout::text
