#pragma once
// Byte scans shared by the page parsers, for reading group texts back from match bounds and for
// finding where a search can begin. The markup they look for is ASCII, and a byte of a
// multi-byte or invalid UTF-8 sequence is never ASCII, so bytes can be scanned directly.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace rigscout::scrape {

inline constexpr std::size_t npos = std::string_view::npos;

// \s of the patterns: tab, line feed, form feed, carriage return and space.
inline bool isPatternSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

inline char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Past the first '>' at or after pos ("[^>]*>"), or npos.
inline std::size_t pastTagEnd(std::string_view s, std::size_t pos) {
  const std::size_t gt = pos == npos ? npos : s.find('>', pos);
  return gt == npos ? npos : gt + 1;
}

// Past a run of \s.
inline std::size_t skipSpaces(std::string_view s, std::size_t pos) {
  if (pos == npos) return npos;
  while (pos < s.size() && isPatternSpace(s[pos])) ++pos;
  return pos;
}

// The first place at or after `from` where `lower` stands in `s` in any ASCII letter case.
// `lower` is lower-case ASCII made of letters that fold to no other character (not k, not s),
// so this finds what a case-insensitive pattern would.
inline std::size_t findIgnoringCase(std::string_view s, std::size_t from, std::string_view lower) {
  const char first = lower[0];
  const char firstUpper =
      first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  std::size_t low = s.find(first, from);
  std::size_t up = s.find(firstUpper, from);
  while (low != npos || up != npos) {
    const std::size_t p = std::min(low, up);
    std::size_t i = 1;
    while (i < lower.size() && p + i < s.size() && lowerAscii(s[p + i]) == lower[i]) ++i;
    if (i == lower.size()) return p;
    if (p == low) low = s.find(first, p + 1);
    if (p == up) up = s.find(firstUpper, p + 1);
  }
  return npos;
}

}  // namespace rigscout::scrape
