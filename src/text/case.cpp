// Unicode simple case mapping over UTF-8, invalid bytes copied unchanged.
#include "text/case.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace rigscout::text {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Maps the ASCII letters of eight ASCII bytes at once: `from` is 'A' or 'a'.
std::uint64_t mapAsciiWord(std::uint64_t w, char from) {
  // A byte b gets its high bit in `ge` when b >= from, in `gt` when b > from + 25.
  const std::uint64_t ge = w + 0x0101010101010101ull * static_cast<std::uint64_t>(0x80 - from);
  const std::uint64_t gt = w + 0x0101010101010101ull * static_cast<std::uint64_t>(0x80 - from - 26);
  const std::uint64_t letters = (ge ^ gt) & kHighBits;
  return w ^ (letters >> 2);  // flips 0x20: upper to lower or lower to upper
}

// Copies the ASCII run at s[pos..] into out with letters mapped; returns the run's length.
std::size_t mapAsciiRun(std::string_view s, std::size_t pos, std::string& out, char from) {
  const std::size_t start = pos;
  while (pos + 8 <= s.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + pos, 8);
    if ((w & kHighBits) != 0) break;
    w = mapAsciiWord(w, from);
    char buf[8];
    std::memcpy(buf, &w, 8);
    out.append(buf, 8);
    pos += 8;
  }
  while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) {
    const char c = s[pos++];
    out += (c >= from && c <= from + 25) ? static_cast<char>(c ^ 0x20) : c;
  }
  return pos - start;
}

template <typename Map>
std::string mapCase(std::string_view s, char asciiFrom, Map map) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    pos += mapAsciiRun(s, pos, out, asciiFrom);
    if (pos >= s.size()) break;
    const Rune r = decodeRune(s, pos);
    if (r.valid) {
      appendRune(out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(r.cp))));
    } else {
      out += s[pos];  // invalid bytes are copied unchanged
    }
    pos += r.len;
  }
  return out;
}

}  // namespace

std::string toLower(std::string_view s) {
  return mapCase(s, 'A', [](utf8proc_int32_t c) { return utf8proc_tolower(c); });
}

std::string toUpper(std::string_view s) {
  return mapCase(s, 'a', [](utf8proc_int32_t c) -> utf8proc_int32_t {
    // utf8proc maps U+00DF to U+1E9E; the Unicode simple mapping leaves it alone.
    if (c == 0xDF) return c;
    return utf8proc_toupper(c);
  });
}

}  // namespace rigscout::text
