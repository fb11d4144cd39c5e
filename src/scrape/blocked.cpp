// The anti-bot page test: isBlocked and BlockedTest.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scrape/blocked.h"
#include "text/ascii.h"
#include "text/case.h"
#include "text/space.h"

namespace rigscout::scrape {

namespace {

// A marker, and two bytes of it that seldom stand together in pages: every place where the
// marker stands has these two at `anchor`, so only places that have them need comparing.
struct Marker {
  std::string_view text;
  std::size_t anchor;
};
constexpr std::array<Marker, 4> kMarkers = {{
    {"403 forbidden", 6},                  // "rb"
    {"just a moment", 0},                  // "ju"
    {"enable javascript and cookies", 7},  // "ja"
    {"cf-chl", 1},                         // "f-"
}};

bool holdsMarker(std::string_view lower) {
  return std::any_of(kMarkers.begin(), kMarkers.end(),
                     [&](const Marker& m) { return lower.find(m.text) != std::string_view::npos; });
}

// s[at, at + lower.size()) is `lower` (lower-case ASCII) up to ASCII letter case.
bool standsAt(std::string_view s, std::size_t at, std::string_view lower) {
  return text::foldedAt(s, at, lower);
}

// U+0130 and U+212A, the two characters that lower-case to ASCII letters (i and k).
bool foldsToAscii(std::string_view s, std::size_t at) {
  const std::string_view rest = s.substr(at, 3);
  return rest.starts_with("\xC4\xB0") || rest.starts_with("\xE2\x84\xAA");
}

using Seen = BlockedTest::Sign;

// What stands at byte `at`: the anchor bytes of a marker that stands in full around them, the
// first byte of U+0130 or U+212A, or neither.
Seen lookAt(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c == 0xC4 || c == 0xE2) return foldsToAscii(s, at) ? Seen::foldingCharacter : Seen::nothing;
  for (const Marker& m : kMarkers) {
    if (at >= m.anchor && standsAt(s, at - m.anchor, m.text)) return Seen::marker;
  }
  return Seen::nothing;
}

constexpr std::size_t kBlock = 32;
using Bytes = unsigned char __attribute__((vector_size(kBlock)));

// Whether any of the places of the `blocks` blocks from `at` on holds the anchor bytes of a
// marker or the first byte of U+0130 or U+212A. Setting bit 5 lower-cases an ASCII letter, and
// the bytes it is compared with here are letters, so no other byte is taken for one.
template <std::size_t blocks>
inline bool candidatesIn(const char* at) {
  Bytes hits{};
  for (std::size_t k = 0; k < blocks; ++k) {
    Bytes a;
    Bytes b;
    std::memcpy(&a, at + k * kBlock, sizeof a);
    std::memcpy(&b, at + k * kBlock + 1, sizeof b);
    const Bytes la = a | 0x20;
    const Bytes lb = b | 0x20;
    hits |= ((la == 'r') & (lb == 'b')) | ((la == 'j') & ((lb == 'u') | (lb == 'a'))) |
            ((la == 'f') & (b == '-')) | (a == 0xC4) | (a == 0xE2);
  }
  std::array<std::uint64_t, kBlock / 8> words;
  std::memcpy(words.data(), &hits, sizeof words);
  return ((words[0] | words[1]) | (words[2] | words[3])) != 0;
}

// The longest marker: a place reads at most this far ahead.
constexpr std::size_t kReach = 29;

// A page that trims to this many bytes or more cannot be "forbidden" lower-cased: it comes from
// at most 27 bytes.
constexpr std::size_t kShortPage = 65;

// The function that picks a clone runs while the program is being relocated, before
// ThreadSanitizer's runtime has started, and the sanitizer's calls in it crash the program; a
// build with ThreadSanitizer has the one plain version.
#if defined(__SANITIZE_THREAD__)
#define RIGSCOUT_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RIGSCOUT_CLONES
#endif
#endif
#ifndef RIGSCOUT_CLONES
#define RIGSCOUT_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The first block from `at` on, a block at a time, that holds candidates, for as long as each
// block and what its places read stand before `stop`; else the first place after those blocks.
// Two blocks are tested together where both stand before `stop`. It calls nothing, so that its
// constants stay in registers. Built for the processor's widest vectors, chosen when the
// program starts.
RIGSCOUT_CLONES std::size_t skipPlainBlocks(const char* data, std::size_t at, std::size_t stop) {
  for (; at + 2 * kBlock + kReach + 1 <= stop; at += 2 * kBlock) {
    if (candidatesIn<2>(data + at)) break;
  }
  for (; at + kBlock + kReach + 1 <= stop; at += kBlock) {
    if (candidatesIn<1>(data + at)) break;
  }
  return at;
}

// Looks at the places from `at` on, a block at a time, for as long as each block and what its
// places read stand before `stop`; `at` is left at the first place not looked at.
Seen scanBlocks(std::string_view body, std::size_t& at, std::size_t stop) {
  for (;;) {
    at = skipPlainBlocks(body.data(), at, stop);
    if (at + kBlock + kReach + 1 > stop) return Seen::nothing;
    for (std::size_t i = at; i < at + kBlock; ++i) {
      const Seen seen = lookAt(body, i);
      if (seen != Seen::nothing) return seen;
    }
    at += kBlock;
  }
}

// Every place from `at` on, to the end of the body.
Seen scanRest(std::string_view body, std::size_t at) {
  const Seen seen = scanBlocks(body, at, body.size());
  if (seen != Seen::nothing) return seen;
  for (; at < body.size(); ++at) {
    const Seen s = lookAt(body, at);
    if (s != Seen::nothing) return s;
  }
  return Seen::nothing;
}

}  // namespace

void BlockedTest::reset() { *this = BlockedTest(); }

void BlockedTest::grew(std::string_view soFar) {
  // Only places whose reading the bytes so far hold are looked at: what they show is what
  // they show in the whole body.
  if (sign_ == Sign::nothing) sign_ = scanBlocks(soFar, scanned_, soFar.size());
  if (!long_) checkLength(soFar);
}

void BlockedTest::checkLength(std::string_view soFar) {
  const auto printable = [](char c) { return c > ' ' && c < '\x7F'; };
  if (!printable_) {
    for (; checked_ < soFar.size(); ++checked_) {
      if (printable(soFar[checked_])) {
        printable_ = true;
        printableAt_ = checked_;
        break;
      }
    }
    if (!printable_) return;
  }
  // A page whose trimmed text holds both bytes is at least 65 bytes long.
  checked_ = std::max(checked_, printableAt_ + kShortPage);
  for (; checked_ < soFar.size(); ++checked_) {
    if (printable(soFar[checked_])) {
      long_ = true;
      return;
    }
  }
}

std::size_t BlockedTest::neededFrom() const {
  // Until the whole-page rule is ruled out, it needs the whole page. The marker rule needs the
  // places from scanned_ on and what they read, which reaches back less than a marker's length.
  // Where a place showed a U+0130 or U+212A, the page is lower-cased whole, but a marker it
  // then finds holds such a character, which stands at or after scanned_, so the marker starts
  // less than a marker's length before it. Zero bytes are neither white space nor part of a
  // marker, and lower-case to themselves.
  if (!long_) return 0;
  return scanned_ > kReach ? scanned_ - kReach : 0;
}

bool BlockedTest::result(std::string_view body) const {
  // The whole-page rule needs the trimmed page to be one word. Lower-casing neither makes nor
  // removes white space, and "forbidden" comes from at most 27 bytes, so a longer page cannot
  // match.
  const std::string_view trimmed = text::trimSpace(body);
  if (trimmed.size() < kShortPage && text::toLower(trimmed) == "forbidden") return true;

  // Only U+0130 and U+212A lower-case to ASCII letters. Without them, every ASCII run of the
  // lower-cased page is the lower-cased ASCII run of the page, so a marker stands in the
  // lower-cased page exactly where it stands in the page up to ASCII letter case, and the page
  // is searched as it is. A page that holds one of the two is lower-cased whole.
  const Seen seen = sign_ != Sign::nothing ? sign_ : scanRest(body, scanned_);
  if (seen == Seen::foldingCharacter) return holdsMarker(text::toLower(body));
  return seen == Seen::marker;
}

bool isBlocked(std::string_view body) { return BlockedTest().result(body); }

}  // namespace rigscout::scrape
