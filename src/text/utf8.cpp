// UTF-8 decoding with Go-style validity, one invalid byte counting as one character.
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace rigscout::text {

// The lead byte selects the sequence length, then each continuation byte is checked before the
// payload bits are joined. Every path returns a length of at least 1, so loops that advance by
// `len` always end.
Rune decodeRune(std::string_view s, std::size_t pos) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const std::size_t left = s.size() - pos;
  const unsigned char c0 = b(0);
  constexpr Rune kBad{kInvalidRune, 1, false};
  if (c0 < 0x80) return {c0, 1, true};
  const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    // The bound is tested before b(i) reads, so a sequence cut off by the end of the text is
    // invalid instead of being read past the view.
    return i < left && b(i) >= lo && b(i) <= hi;
  };
  // C0 and C1 could only begin overlong forms of ASCII; like stray continuation bytes and F5..FF
  // they reach the last return. C2 A0 gives (0x02 << 6) | 0x20 = U+00A0.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return kBad;
    return {static_cast<char32_t>(((c0 & 0x1Fu) << 6) | (b(1) & 0x3Fu)), 2, true};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    // E0 needs A0..BF (no overlongs); ED needs 80..9F (no surrogates).
    const unsigned char lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c0 == 0xED ? 0x9F : 0xBF;
    // A failure consumes only the lead byte: E2 82 41 decodes as invalid E2, invalid 82, then 'A'.
    if (!cont(1, lo, hi) || !cont(2)) return kBad;
    return {static_cast<char32_t>(((c0 & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu)),
            3, true};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    // F0 needs 90..BF (no overlongs); F4 needs 80..8F (nothing above U+10FFFF).
    const unsigned char lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return kBad;
    return {static_cast<char32_t>(((c0 & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) |
                                  ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu)),
            4, true};
  }
  return kBad;
}

namespace {

// Length of the leading run of ASCII bytes, eight at a time.
std::size_t asciiPrefix(std::string_view s, std::size_t pos) {
  const std::size_t start = pos;
  while (pos + 8 <= s.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + pos, 8);
    // One high bit anywhere in the word ends the fast loop; the byte loop below then finds the
    // exact position.
    if (w & 0x8080808080808080ull) break;
    pos += 8;
  }
  while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) ++pos;
  return pos - start;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    pos += asciiPrefix(s, pos);
    // The ASCII run may have reached the end, where decodeRune has no byte to read.
    if (pos >= s.size()) break;
    const Rune r = decodeRune(s, pos);
    if (!r.valid) return false;
    pos += r.len;
  }
  return true;
}

std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t a = asciiPrefix(s, pos);
    n += a;
    pos += a;
    if (pos >= s.size()) break;
    pos += decodeRune(s, pos).len;
    ++n;
  }
  return n;
}

// Does not check `cp`: a surrogate would come out as three bytes that decodeRune rejects, so
// callers pass valid code points.
void appendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace rigscout::text
