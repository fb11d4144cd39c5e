#pragma once
// Byte scans shared by the page parsers, for reading group texts back from match bounds and for
// finding where a search can begin. The markup they look for is ASCII, and a byte of a
// multi-byte or invalid UTF-8 sequence is never ASCII, so bytes can be scanned directly.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/ascii.h"

namespace rigscout::scrape {

inline constexpr std::size_t npos = std::string_view::npos;

// \s of the patterns: tab, line feed, form feed, carriage return and space.
inline bool isPatternSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

using text::foldedAt;
using text::lowerAscii;

// A short piece of markup, lower-case ASCII, compared eight bytes at a time ignoring ASCII
// letter case: setting bit 5 lower-cases a letter, and of all bytes only a letter's two cases
// give that letter so. Pieces of up to 16 bytes are compared whole that way.
class Markup {
 public:
  explicit constexpr Markup(std::string_view lower) : lower_(lower) {
    for (std::size_t i = 0; i < lower.size() && i < 16; ++i) {
      const auto c = static_cast<unsigned char>(lower[i]);
      const std::size_t word = i / 8;
      const std::size_t shift = 8 * (i % 8);
      value_[word] |= std::uint64_t{c} << shift;
      care_[word] |= std::uint64_t{0xFF} << shift;
      if (c >= 'a' && c <= 'z') fold_[word] |= std::uint64_t{0x20} << shift;
    }
  }

  std::size_t size() const { return lower_.size(); }

  bool at(std::string_view s, std::size_t pos) const {
    if constexpr (std::endian::native == std::endian::little) {
      if (pos <= s.size()) {
        const std::size_t left = s.size() - pos;
        if (lower_.size() <= 8 && left >= 8) {
          std::uint64_t w;
          std::memcpy(&w, s.data() + pos, 8);
          return ((w | fold_[0]) & care_[0]) == value_[0];
        }
        if (lower_.size() <= 16 && left >= 16) {
          std::uint64_t w[2];
          std::memcpy(w, s.data() + pos, 16);
          return ((w[0] | fold_[0]) & care_[0]) == value_[0] &&
                 ((w[1] | fold_[1]) & care_[1]) == value_[1];
        }
      }
    }
    return foldedAt(s, pos, lower_);
  }

 private:
  std::string_view lower_;
  std::uint64_t value_[2] = {0, 0};
  std::uint64_t care_[2] = {0, 0};
  std::uint64_t fold_[2] = {0, 0};
};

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

// Successive positions where `lower` stands in `s` in any ASCII letter case, for searches whose
// start only moves forward. `lower` is lower-case ASCII made of letters that fold to no other
// character (not k, not s), so this finds what a case-insensitive pattern would. The next
// position of each case of the first byte is kept between calls, so a page is read once however
// many positions are asked for, even when one of the two cases never occurs.
class CaseFinder {
 public:
  CaseFinder(std::string_view s, std::string_view lower)
      : s_(s),
        lower_(lower),
        first_(lower[0]),
        firstUpper_(first_ >= 'a' && first_ <= 'z' ? static_cast<char>(first_ - 'a' + 'A')
                                                   : first_) {}

  // The first position at or after `from`; `from` may not be less than in the call before.
  std::size_t find(std::size_t from) {
    if (!started_) {
      started_ = true;
      low_ = s_.find(first_, from);
      // A first byte without a case partner is looked for once.
      up_ = firstUpper_ == first_ ? npos : s_.find(firstUpper_, from);
    } else {
      if (low_ != npos && low_ < from) low_ = s_.find(first_, from);
      if (up_ != npos && up_ < from) up_ = s_.find(firstUpper_, from);
    }
    while (low_ != npos || up_ != npos) {
      const std::size_t p = std::min(low_, up_);
      std::size_t i = 1;
      while (i < lower_.size() && p + i < s_.size() && lowerAscii(s_[p + i]) == lower_[i]) ++i;
      if (i == lower_.size()) return p;
      if (p == low_) low_ = s_.find(first_, p + 1);
      if (p == up_) up_ = s_.find(firstUpper_, p + 1);
    }
    return npos;
  }

 private:
  std::string_view s_;
  std::string_view lower_;
  char first_;
  char firstUpper_;
  std::size_t low_ = npos;
  std::size_t up_ = npos;
  bool started_ = false;
};

// The first position at or after `from` where `lower` stands in `s` in any ASCII letter case; see
// CaseFinder for what `lower` may hold.
inline std::size_t findIgnoringCase(std::string_view s, std::size_t from, std::string_view lower) {
  return CaseFinder(s, lower).find(from);
}

// The first `c` at or after pos, or npos.
inline std::size_t findByte(std::string_view s, char c, std::size_t pos) {
  if (pos >= s.size()) return npos;
#if defined(__SSE2__)
  // Markup is dense, so the next one is mostly within 16 bytes: those are looked at with one
  // comparison before the rest goes to memchr.
  if (s.size() - pos >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
    const auto hits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
    if (hits != 0) return pos + static_cast<std::size_t>(std::countr_zero(hits));
    pos += 16;
  }
#endif
  const void* p = std::memchr(s.data() + pos, c, s.size() - pos);
  return p == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(p) - s.data());
}

// Where the next `c` stands at or after a position, for positions that mostly rise: one search
// answers every position up to the byte it found, so rising positions cost one pass.
class NextByte {
 public:
  NextByte(std::string_view s, char c) : s_(s), c_(c) {}

  std::size_t at(std::size_t pos) {
    if (pos >= s_.size()) return npos;
    if (searched_ && pos >= from_ && pos <= found_) return found_;
    if (searched_ && pos < from_) {
      // Only the bytes before the last search are new.
      const void* p = std::memchr(s_.data() + pos, c_, from_ - pos);
      if (p != nullptr) {
        found_ = static_cast<std::size_t>(static_cast<const char*>(p) - s_.data());
      }
      from_ = pos;
      return found_;
    }
    searched_ = true;
    from_ = pos;
    found_ = findByte(s_, c_, pos);
    return found_;
  }

 private:
  std::string_view s_;
  char c_;
  bool searched_ = false;
  std::size_t from_ = 0;
  std::size_t found_ = npos;
};

}  // namespace rigscout::scrape
