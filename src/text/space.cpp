// White space as the program understands it, and trimming, splitting and collapsing by it.
#include "text/space.h"

#include "text/utf8.h"

namespace rigscout::text {

bool isSpace(char32_t cp) {
  switch (cp) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x2000 && cp <= 0x200A);
  }
}

namespace {

// Length of the white-space character at pos, or 0 when there is none.
std::size_t spaceAt(std::string_view s, std::size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return isSpace(c) ? 1 : 0;
  const Rune r = decodeRune(s, pos);
  return r.valid && isSpace(r.cp) ? r.len : 0;
}

template <typename F>
void eachField(std::string_view s, F&& f) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t n = 0;
    while (pos < s.size() && (n = spaceAt(s, pos)) > 0) pos += n;
    if (pos >= s.size()) break;
    const std::size_t start = pos;
    while (pos < s.size() && spaceAt(s, pos) == 0) pos += decodeRune(s, pos).len;
    f(s.substr(start, pos - start));
  }
}

}  // namespace

namespace {

// Length of the white-space character that ends exactly at `end`, or 0. The last character is
// found by stepping back over at most three continuation bytes to a lead byte; a byte that is
// not the end of a valid character is never white space.
std::size_t spaceEndingAt(std::string_view s, std::size_t end) {
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return isSpace(last) ? 1 : 0;
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
  }
  const Rune r = decodeRune(s, start);
  return r.valid && start + r.len == end && isSpace(r.cp) ? r.len : 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t start = 0;
  std::size_t n = 0;
  while (start < s.size() && (n = spaceAt(s, start)) > 0) start += n;
  std::size_t end = s.size();
  while (end > start && (n = spaceEndingAt(s, end)) > 0) end -= n;
  return s.substr(start, end - start);
}

std::vector<std::string_view> splitFields(std::string_view s) {
  std::vector<std::string_view> out;
  eachField(s, [&](std::string_view f) { out.push_back(f); });
  return out;
}

std::string joinFields(const std::vector<std::string_view>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ' ';
    out += fields[i];
  }
  return out;
}

std::string collapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool first = true;
  eachField(s, [&](std::string_view f) {
    if (!first) out += ' ';
    first = false;
    out += f;
  });
  return out;
}

}  // namespace rigscout::text
