// Product names to tokens, and the ranking that picks the candidate nearest a query.
#include "match/rank.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/ascii.h"
#include "text/case.h"
#include "text/space.h"
#include "text/utf8.h"

namespace rigscout::match {

namespace {

constexpr std::int64_t kEqualScore = 1000;
constexpr std::int64_t kContainedScore = 500;
constexpr std::int64_t kFieldBonus = 50;

// The characters that separate tokens before anything else happens: "+" is spelled out as the
// word plus, the others become a space.
struct Replacement {
  char from;
  std::string_view to;
};
constexpr std::array<Replacement, 6> tokenReplacer = {{
    {'+', " plus "},
    {'-', " "},
    {'_', " "},
    {'(', " "},
    {')', " "},
    {'/', " "},
}};

// Canonical tokens, one byte at a time.
//
// Lower-casing, the replacements, splitting letters from digits, and turning every other
// character into a separator leave exactly the maximal runs of ASCII letters and the maximal
// runs of ASCII digits as tokens. So one pass gives the tokens: a byte outside a-z and 0-9
// (every byte of a multi-byte or invalid sequence included) ends a token, and a change between
// letter and digit starts a new one. A replaced byte feeds its replacement text instead, which
// is never replaced again.
enum ByteClass : unsigned char { kSeparator, kLetter, kDigit, kReplaced };

struct ByteTables {
  std::array<unsigned char, 256> cls{};   // the class; kReplaced + row for a replaced byte
  std::array<char, 256> lower{};          // ASCII upper-case letters lower-cased
  std::array<std::uint64_t, 256> bits{};  // the token bytes the byte gives (see tokenBytes)
};

// Set by every byte at or above 0x80, which a name's canonical tokens do not hold as such.
constexpr std::uint64_t kNotAscii = std::uint64_t{1} << 63;

constexpr std::uint64_t bitOf(char c) {
  return c >= 'a' && c <= 'z' ? std::uint64_t{1} << (c - 'a')
                              : std::uint64_t{1} << (26 + (c - '0'));
}

constexpr ByteTables kBytes = [] {
  ByteTables t;
  for (std::size_t c = 0; c < 256; ++c) t.lower[c] = static_cast<char>(c);
  for (int c = 'a'; c <= 'z'; ++c) t.cls[static_cast<std::size_t>(c)] = kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) {
    t.cls[static_cast<std::size_t>(c)] = kLetter;
    t.lower[static_cast<std::size_t>(c)] = static_cast<char>(c - 'A' + 'a');
  }
  for (int c = '0'; c <= '9'; ++c) t.cls[static_cast<std::size_t>(c)] = kDigit;
  for (std::size_t i = 0; i < tokenReplacer.size(); ++i) {
    t.cls[static_cast<unsigned char>(tokenReplacer[i].from)] =
        static_cast<unsigned char>(kReplaced + i);
  }
  for (std::size_t c = 0; c < 256; ++c) {
    const char l = t.lower[c];
    if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) t.bits[c] = bitOf(l);
    if (c >= 0x80) t.bits[c] = kNotAscii;
  }
  for (const Replacement& r : tokenReplacer) {
    for (const char c : r.to) {
      if (c != ' ') t.bits[static_cast<unsigned char>(r.from)] |= bitOf(c);
    }
  }
  return t;
}();

// One bit for each of a-z and 0-9 that the canonical tokens of ASCII text `s` hold: its
// letters and digits, lower-cased, and those of the words its replaced bytes turn into; and
// kNotAscii when `s` is not ASCII.
std::uint64_t tokenBytes(std::string_view s) {
  // Four at a time into four sums, so that the lookups do not wait on each other.
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t c = 0;
  std::uint64_t d = 0;
  const auto bitsOf = [](char ch) { return kBytes.bits[static_cast<unsigned char>(ch)]; };
  std::size_t i = 0;
  for (; i + 4 <= s.size(); i += 4) {
    a |= bitsOf(s[i]);
    b |= bitsOf(s[i + 1]);
    c |= bitsOf(s[i + 2]);
    d |= bitsOf(s[i + 3]);
  }
  for (; i < s.size(); ++i) a |= bitsOf(s[i]);
  return a | b | c | d;
}

// At most what one input byte can add: a space and the word "plus".
constexpr std::size_t kMaxBytesPerByte = 5;

// The tokenizer's state: where the next byte goes and the class of the byte before. Kept in
// a value, not behind a pointer, so that writing the output cannot alias it.
struct TokenState {
  char* end;
  unsigned char prev;
};

// One byte of the text into the tokens; upper-case ASCII letters are lower-cased here. `out`
// must have room for kMaxBytesPerByte bytes for each byte put.
inline TokenState putByte(TokenState st, const char* begin, char c) {
  const unsigned char k = kBytes.cls[static_cast<unsigned char>(c)];
  if (k >= kReplaced) [[unlikely]] {
    for (const char t : tokenReplacer[k - kReplaced].to) st = putByte(st, begin, t);
    return st;
  }
  // Without branches on the byte: write both a space and the character and keep what is due.
  // A token byte needs a space before it when it starts a new token after another one.
  const bool token = k != kSeparator;
  const bool space = token && k != st.prev && st.end != begin;
  *st.end = ' ';
  st.end += space;
  *st.end = kBytes.lower[static_cast<unsigned char>(c)];
  st.end += token;
  st.prev = k;
  return st;
}

std::int64_t score(std::string_view q, const std::vector<std::string_view>& fields,
                   std::string_view n) {
  if (q.empty() || n.empty()) return 0;
  if (n == q) return kEqualScore;
  // A field holding a byte that n lacks is not in n, and a one-byte field is in n when its
  // byte is; n holds the whole query only if it holds every field.
  const std::uint64_t have = tokenBytes(n);
  std::int64_t total = 0;
  bool every = true;
  for (const std::string_view f : fields) {
    const bool in =
        (tokenBytes(f) & ~have) == 0 && (f.size() == 1 || n.find(f) != std::string_view::npos);
    if (in) {
      total += static_cast<std::int64_t>(f.size()) + kFieldBonus;
    } else {
      every = false;
    }
  }
  if (every && n.find(q) != std::string_view::npos) total += kContainedScore;
  return total;
}

// How far the name is from the query: the tokens of `n` that are not among the query's tokens,
// compared whole (the substring tests of the score would find x inside xt). A token that
// occurs twice counts twice. Both texts are in canonical token form.
std::size_t extraTokens(const std::vector<std::string_view>& fields, std::string_view n) {
  std::size_t extra = 0;
  while (!n.empty()) {
    const std::size_t end = std::min(n.find(' '), n.size());
    const std::string_view token = n.substr(0, end);
    if (std::find(fields.begin(), fields.end(), token) == fields.end()) ++extra;
    n.remove_prefix(std::min(end + 1, n.size()));
  }
  return extra;
}

// Canonical tokens of `s` into `out`, reusing its storage.
void normalizeInto(std::string& out, std::string_view s) {
  // ASCII text needs only ASCII lower-casing, which the tokenizer does on the fly.
  std::string lowered;
  if (!text::isAscii(s)) {
    lowered = text::toLower(s);
    s = lowered;
  }
  out.resize(s.size() * kMaxBytesPerByte);
  char* const begin = out.data();
  TokenState st{begin, kSeparator};
  for (const char c : s) st = putByte(st, begin, c);
  out.resize(static_cast<std::size_t>(st.end - begin));
}

}  // namespace

std::string normalizeTokens(std::string_view s) {
  std::string out;
  normalizeInto(out, s);
  return out;
}

std::int64_t matchScoreNormalized(std::string_view q, std::string_view name) {
  return score(q, text::splitFields(q), normalizeTokens(name));
}

BestCandidateSearch::BestCandidateSearch(std::string_view query)
    : query_(normalizeTokens(query)), fields_(text::splitFields(query_)) {
  for (const std::string_view f : fields_) {
    fieldBytes_.push_back(tokenBytes(f));
    fieldWeights_.push_back(static_cast<std::int64_t>(f.size()) + kFieldBonus);
  }
}

std::int64_t BestCandidateSearch::scoreBound(std::uint64_t have) const {
  // Every field the name's tokens hold has all its bytes among theirs; the name can only
  // equal or hold the query when that goes for every field.
  // Without branches on the name: which fields pass is as good as random.
  std::int64_t sum = 0;
  bool every = true;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const bool holds = (fieldBytes_[i] & ~have) == 0;
    sum += static_cast<std::int64_t>(holds) * fieldWeights_[i];
    every = every && holds;
  }
  return every ? std::max(kEqualScore, kContainedScore + sum) : sum;
}

void BestCandidateSearch::offer(const Candidate& c) {
  if (improves(c.Name)) keep(c);
}

bool BestCandidateSearch::improves(std::string_view name) {
  // Most names of a long list cannot reach the best score so far (or any score above zero),
  // which the bytes of an ASCII name show without making its tokens.
  const std::uint64_t have = tokenBytes(name);
  if ((have & kNotAscii) == 0 && scoreBound(have) < std::max<std::int64_t>(bestScore_, 1)) {
    return false;
  }
  normalizeInto(normalized_, name);
  const std::int64_t s = score(query_, fields_, normalized_);
  if (s <= 0 || s < bestScore_) return false;
  // Only a candidate that reaches the best score so far is looked at more closely; a later one
  // of equal score and equal closeness loses to the earlier.
  const std::size_t extra = extraTokens(fields_, normalized_);
  if (s > bestScore_ || extra < bestExtra_) {
    pendingScore_ = s;
    pendingExtra_ = extra;
    return true;
  }
  return false;
}

void BestCandidateSearch::keep(Candidate c) {
  bestScore_ = pendingScore_;
  bestExtra_ = pendingExtra_;
  best_ = std::move(c);
}

std::optional<Candidate> BestCandidateSearch::take() && { return std::move(best_); }

std::optional<Candidate> bestCandidate(std::string_view query,
                                       std::span<const Candidate> candidates) {
  BestCandidateSearch search(query);
  for (const Candidate& c : candidates) search.offer(c);
  return std::move(search).take();
}

}  // namespace rigscout::match
