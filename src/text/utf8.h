#pragma once
// UTF-8 decoding with Go-style validity: no overlong forms, no surrogates, nothing above
// U+10FFFF. An invalid sequence is consumed one byte at a time; each such byte counts as one
// character everywhere in the program.

#include <cstddef>
#include <string>
#include <string_view>

namespace rigscout::text {

inline constexpr char32_t kInvalidRune = 0xFFFD;

struct Rune {
  char32_t cp;      // the code point, or kInvalidRune for an invalid byte
  std::size_t len;  // bytes consumed: 1 to 4; always 1 for an invalid byte
  bool valid;
};

// Decodes the character at `pos` (pos < s.size()).
Rune decodeRune(std::string_view s, std::size_t pos);

bool isValidUtf8(std::string_view s);

// isAscii (every byte below 0x80) is in text/ascii.h.

// Number of characters, an invalid byte counting as one.
std::size_t runeCount(std::string_view s);

void appendRune(std::string& out, char32_t cp);

}  // namespace rigscout::text
