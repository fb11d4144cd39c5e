// HTML fragments to clean one-line text: tags dropped, entities decoded, white space folded.
#include "scrape/clean.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "text/ascii.h"
#include "text/pattern.h"

namespace rigscout::scrape {

namespace {

// A script or style element, both tags and content.
const text::Pattern scriptRe("(?is)<script[^>]*>.*?</script>");
const text::Pattern styleRe("(?is)<style[^>]*>.*?</style>");

// The references the pages use, in the order in which they are tried. None is a prefix of
// another, so at most one can start at a position.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kReferences = {{
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&#x27;", "'"},
    {"&nbsp;", " "},
}};

// Every match of `re` in `s` replaced by one space; the text between matches is copied.
std::string replaceBySpace(const text::Pattern& re, std::string_view s) {
  const text::Subject subject(s);
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  // Only the bounds of each match are needed, which keeps RE2 on its fast DFA path.
  re.forEach(subject, 0, [&](std::span<const std::string_view> g) {
    const auto start = static_cast<std::size_t>(g[0].data() - s.data());
    out.append(s.substr(copied, start - copied));
    out += ' ';
    copied = start + g[0].size();
  });
  out.append(s.substr(copied));
  return out;
}

// True unless `s` certainly holds no "</script>" and no "</style>", without which neither
// element can match: looks for "</", an s (ASCII in either case, or the long s U+017F, which
// folds to s), and "cript>" or "tyle>" in either letter case (their letters fold to nothing
// else).
bool mayCloseScriptOrStyle(std::string_view s) {
  for (std::size_t p = s.find("</"); p != std::string_view::npos; p = s.find("</", p + 1)) {
    std::size_t q = p + 2;
    if (q < s.size() && (s[q] == 's' || s[q] == 'S')) {
      ++q;
    } else if (s.substr(q, 2) == "\xC5\xBF") {
      q += 2;
    } else {
      continue;
    }
    if (text::foldedAt(s, q, "cript>") || text::foldedAt(s, q, "tyle>")) return true;
  }
  return false;
}

// Every tag replaced by one space, left to right: what replacing each match of "(?s)<[^>]+>"
// gives. A match is a '<', at least one character other than '>', and the first '>' after
// them; '>' is one byte and never part of another character, so bytes can be scanned.
std::string replaceTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t lt = s.find('<');
  while (lt != std::string_view::npos) {
    if (lt + 1 < s.size() && s[lt + 1] == '>') {  // "<>" is not a tag
      lt = s.find('<', lt + 1);
      continue;
    }
    const std::size_t gt = s.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // no tag can close any more
    out.append(s.substr(copied, lt - copied));
    out += ' ';
    copied = gt + 1;
    lt = s.find('<', copied);
  }
  out.append(s.substr(copied));
  return out;
}

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space collapsed for ASCII text, where it is exactly U+0009..U+000D and U+0020.
std::string collapseAscii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pendingSpace = false;
  for (const char c : s) {
    if (isAsciiSpace(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += c;
  }
  return out;
}

// Bytes of the white-space character that begins at pos, or 0. Past ASCII, white space is
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000, and each
// has one encoding; its first byte is a lead byte, which never lies inside another character,
// so matching the bytes finds exactly the white space that decoding would.
std::size_t spaceBytesAt(std::string_view s, std::size_t pos) {
  const auto b = [&](std::size_t i) {
    return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0u;
  };
  switch (b(0)) {
    case 0xC2:
      return b(1) == 0x85 || b(1) == 0xA0 ? 2 : 0;
    case 0xE1:
      return b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
    case 0xE2:
      if (b(1) == 0x80) {
        const unsigned c = b(2);
        return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
      }
      return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;
    case 0xE3:
      return b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
    default:
      return isAsciiSpace(s[pos]) ? 1 : 0;
  }
}

// Appends `text` to `out` with its white space collapsed: each run becomes one space before the
// next other character, and none is written at the start of `out`. `pendingSpace` carries a run
// seen at the end of one text over to the next, so texts can be fed one after another.
void appendCollapsed(std::string& out, bool& pendingSpace, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t n = spaceBytesAt(text, pos);
    if (n > 0) {
      pendingSpace = !out.empty();
      pos += n;
      continue;
    }
    // ASCII bytes other than white space are most of any text; only the rest needs a closer look.
    std::size_t end = pos + 1;
    while (end < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[end]);
      if (c < 0x80 ? isAsciiSpace(text[end]) : spaceBytesAt(text, end) != 0) break;
      ++end;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out.append(text.substr(pos, end - pos));
    pos = end;
  }
}

// White space collapsed to single spaces and trimmed, for any text: splitting into fields and
// joining them with one space, read byte by byte.
std::string collapseAny(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pendingSpace = false;
  appendCollapsed(out, pendingSpace, s);
  return out;
}

// True for ASCII text that collapsing leaves as it is: single spaces between other characters.
bool tidyAscii(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ' ') {
      if (i == 0 || i + 1 == s.size() || s[i + 1] == ' ') return false;
    } else if (isAsciiSpace(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string htmlUnescape(std::string_view s) {
  std::string out;
  appendUnescaped(out, s);
  return out;
}

void appendUnescaped(std::string& out, std::string_view s) {
  std::size_t amp = s.find('&');
  if (amp == std::string_view::npos) {
    out.append(s);
    return;
  }
  out.reserve(out.size() + s.size());
  std::size_t copied = 0;
  while (amp != std::string_view::npos) {
    out.append(s.substr(copied, amp - copied));
    const std::string_view rest = s.substr(amp);
    std::size_t consumed = 1;
    bool replaced = false;
    for (const auto& [ref, text] : kReferences) {
      if (rest.starts_with(ref)) {
        out += text;
        consumed = ref.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += '&';
    copied = amp + consumed;
    amp = s.find('&', copied);
  }
  out.append(s.substr(copied));
}

std::string stripScripts(std::string_view s) {
  if (!mayCloseScriptOrStyle(s)) return std::string(s);
  return replaceBySpace(styleRe, replaceBySpace(scriptRe, s));
}

std::string stripTags(std::string_view s) {
  // Every element and tag begins with '<'.
  if (s.find('<') == std::string_view::npos) return std::string(s);
  // Without a closing script or style tag there is no element to remove, and the tags can be
  // replaced without a copy of the whole fragment first.
  if (!mayCloseScriptOrStyle(s)) return replaceTags(s);
  return replaceTags(replaceBySpace(styleRe, replaceBySpace(scriptRe, s)));
}

std::string cleanText(std::string_view s) {
  // The no-break space U+00A0 is white space to the field splitting, so turning it into an
  // ordinary space first would change nothing: splitting removes it either way.
  const bool hasReference = s.find('&') != std::string_view::npos;
  std::string decoded;
  if (hasReference) decoded = htmlUnescape(s);
  const std::string_view t = hasReference ? std::string_view(decoded) : s;
  // The references decode to ASCII, so ASCII stays ASCII, and its white space is ASCII only.
  if (text::isAscii(t)) return tidyAscii(t) ? std::string(t) : collapseAscii(t);
  return collapseAny(t);
}

bool isPlainFragment(std::string_view s) {
  if (s.empty()) return true;
  if (s.front() == ' ' || s.back() == ' ') return false;
  // Eight bytes at a time: no byte at or above 0x80, none of \t..\r, '<' or '&', and no space
  // right after a space. Each test below is exact for every byte, with no carry between them.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  constexpr std::uint64_t kLow = kOnes * 0x7F;
  const auto equal = [](std::uint64_t w, char c) {
    const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
    return ~(((x & kLow) + kLow) | x) & kHigh;
  };
  // The bytes of `w` that break the rule, given whether the byte before them is a space.
  const auto broken = [&](std::uint64_t w, bool spaceBefore) {
    const std::uint64_t ascii = w & kLow;
    const std::uint64_t control =
        ((ascii + kOnes * (0x80 - '\t')) & ~(ascii + kOnes * (0x80 - '\r' - 1))) & kHigh;
    const std::uint64_t space = equal(w, ' ');
    std::uint64_t bad = (w & kHigh) | control | equal(w, '<') | equal(w, '&');
    if constexpr (std::endian::native == std::endian::little) {
      bad |= space & ((space << 8) | (spaceBefore ? 0x80 : 0));
    } else {
      bad |= space & ((space >> 8) | (spaceBefore ? std::uint64_t{0x80} << 56 : 0));
    }
    return bad;
  };
#if defined(__SSE2__)
  if (s.size() >= 16) {
    // Sixteen bytes at a time, the last sixteen overlapping the block before them; bit i of
    // each mask stands for byte i of the block.
    const auto maskOf = [](__m128i hits) { return static_cast<unsigned>(_mm_movemask_epi8(hits)); };
    for (std::size_t i = 0;; i += 16) {
      const std::size_t at = std::min(i, s.size() - 16);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
      const unsigned space = maskOf(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
      const unsigned before = at > 0 && s[at - 1] == ' ' ? 1U : 0U;
      // Bytes at or above 0x80 are negative here, so they are not taken for \t..\r.
      const unsigned bad = maskOf(v) | maskOf(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))) |
                           maskOf(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))) |
                           maskOf(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\t' - 1)),
                                                _mm_cmplt_epi8(v, _mm_set1_epi8('\r' + 1)))) |
                           (space & ((space << 1) | before));
      if (bad != 0) return false;
      if (at == s.size() - 16) return true;
    }
  }
#endif
  if (s.size() >= 8) {
    // The last eight bytes are looked at as a word too, overlapping the one before them.
    for (std::size_t i = 0;; i += 8) {
      const std::size_t at = std::min(i, s.size() - 8);
      std::uint64_t w;
      std::memcpy(&w, s.data() + at, 8);
      if (broken(w, at > 0 && s[at - 1] == ' ') != 0) return false;
      if (at == s.size() - 8) return true;
    }
  }
  bool spaceBefore = false;
  for (const char c : s) {
    if (c == ' ') {
      if (spaceBefore) return false;
      spaceBefore = true;
      continue;
    }
    spaceBefore = false;
    if (static_cast<unsigned char>(c) >= 0x80 || c == '<' || c == '&' || isAsciiSpace(c)) {
      return false;
    }
  }
  return true;
}

std::string cleanFragment(std::string_view s) {
  // Most fragments are short ASCII text with single spaces and no markup or reference, which
  // cleaning leaves as it is.
  if (isPlainFragment(s)) return std::string(s);
  if (s.find('<') == std::string_view::npos) return cleanText(s);
  return cleanText(stripTags(s));
}

std::optional<std::string> cleanFragmentWithin(std::string_view s, std::size_t limit) {
  if (mayCloseScriptOrStyle(s)) {
    std::string t = cleanFragment(s);
    if (t.size() > limit) return std::nullopt;
    return t;
  }
  // Without script or style elements, cleaning replaces each tag by a space, decodes the
  // references and collapses the white space. A tag's space ends any reference, so each run of
  // text between tags decodes alone; and the collapsed text only grows as more is read, so it
  // can stop as soon as it holds more than `limit` bytes.
  std::string out;
  std::string decoded;
  bool pendingSpace = false;
  const auto feed = [&](std::string_view text) {
    if (text.find('&') != std::string_view::npos) {
      decoded.clear();
      appendUnescaped(decoded, text);
      text = decoded;
    }
    appendCollapsed(out, pendingSpace, text);
    return out.size() <= limit;
  };
  // The tags as replaceTags finds them.
  std::size_t copied = 0;
  std::size_t lt = s.find('<');
  while (lt != std::string_view::npos) {
    if (lt + 1 < s.size() && s[lt + 1] == '>') {
      lt = s.find('<', lt + 1);
      continue;
    }
    const std::size_t gt = s.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    if (!feed(s.substr(copied, lt - copied)) || !feed(" ")) return std::nullopt;
    copied = gt + 1;
    lt = s.find('<', copied);
  }
  if (!feed(s.substr(copied))) return std::nullopt;
  return out;
}

std::string firstMatch(std::string_view s, std::string_view pattern) {
  return text::Pattern(pattern).firstGroup(s);
}

}  // namespace rigscout::scrape
