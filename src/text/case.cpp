#include "text/case.h"

#include <utf8proc.h>

#include "text/utf8.h"

namespace rigscout::text {

namespace {

template <typename Map>
std::string mapCase(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      out += static_cast<char>(map(c));
      ++pos;
      continue;
    }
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
  return mapCase(s, [](utf8proc_int32_t c) -> utf8proc_int32_t {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return utf8proc_tolower(c);
  });
}

std::string toUpper(std::string_view s) {
  return mapCase(s, [](utf8proc_int32_t c) -> utf8proc_int32_t {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    // utf8proc maps U+00DF to U+1E9E; the Unicode simple mapping leaves it alone.
    if (c == 0xDF) return c;
    return utf8proc_toupper(c);
  });
}

}  // namespace rigscout::text
