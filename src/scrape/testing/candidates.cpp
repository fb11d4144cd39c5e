// The plain forms of reading a list page, for the differential tests, benchmarks and fuzz
// targets only: every candidate of a page, duplicates left out with a hash set of their keys,
// and the compacting of labelled figures. The program ranks rows as it reads them instead.
#include "scrape/testing/candidates.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scrape/list.h"
#include "text/case.h"
#include "text/space.h"

namespace rigscout::scrape {

namespace {

// Eight ASCII bytes with their upper-case letters lower-cased: a byte b < 0x80 has its top bit
// set by b + 0x3F exactly when b >= 'A', and by b + 0x25 exactly when b > 'Z'.
std::uint64_t lowerAsciiWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t atLeastA = w + kOnes * (0x80 - 'A');
  const std::uint64_t aboveZ = w + kOnes * (0x80 - 'Z' - 1);
  const std::uint64_t upper = atLeastA & ~aboveZ & (kOnes * 0x80);
  return w | (upper >> 2);
}

// Appends `s` lower-cased: ASCII directly, anything else by the Unicode mapping.
void appendLower(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  out.resize(start + s.size());
  char* dst = out.data() + start;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, 8);
    if ((w & 0x8080808080808080ull) != 0) break;
    w = lowerAsciiWord(w);
    std::memcpy(dst + i, &w, 8);
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      out.resize(start);
      out += text::toLower(s);
      return;
    }
    dst[i] = static_cast<char>(c + ((c >= 'A' && c <= 'Z') ? 'a' - 'A' : 0));
  }
}

// The seen-key set: an open-addressing hash set of candidates, keyed by the lower-cased name,
// "|" and URL. The keys themselves stand one after another in one arena; a slot holds part of
// the key's hash and the key's place in the arena, so there is one allocation for all keys.
class SeenKeys {
 public:
  // Real keys are about half as long as the row they come from; memory reserved and never
  // written is never handed out by the system.
  SeenKeys(std::size_t expectedKeys, std::size_t expectedBytes) {
    std::size_t n = 16;
    while (n < expectedKeys * 2) n *= 2;
    slots_.resize(n);
    arena_.reserve(expectedBytes);
    ends_.reserve(expectedKeys);
  }

  static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // Asks the processor for the slot where the search for a key of this hash begins: the table
  // is too large for the caches, so the work between this and insert hides the wait.
  void prefetch(std::size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

  // Adds `key`, of hash `hash`; false when it is present already.
  bool insert(std::string_view key, std::size_t hash) {
    if ((ends_.size() + 1) * 2 > slots_.size()) grow();
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t i = hash & (slots_.size() - 1);
    for (; slots_[i].indexPlusOne != 0; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].tag == tag && keyAt(slots_[i].indexPlusOne - 1) == key) return false;
    }
    arena_.append(key);
    ends_.push_back(arena_.size());
    slots_[i] = Slot{tag, static_cast<std::uint32_t>(ends_.size())};
    return true;
  }

 private:
  // Eight bytes a slot keep the table small enough to stay in the caches: the high half of
  // the hash (the low half picks the slot) and the key's number plus one, 0 when free.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t indexPlusOne = 0;
  };

  std::string_view keyAt(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(arena_).substr(begin, ends_[index] - begin);
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.indexPlusOne == 0) continue;
      std::size_t i = hashOf(keyAt(s.indexPlusOne - 1)) & (slots_.size() - 1);
      while (slots_[i].indexPlusOne != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::string arena_;
  std::vector<std::size_t> ends_;  // where each key ends in arena_
};

void appendKey(std::string& key, std::string_view name, std::string_view url) {
  appendLower(key, name);
  key += '|';
  appendLower(key, url);
}

constexpr std::size_t kMaxPage = std::size_t{10} << 20;

std::size_t expectedRows(std::size_t bodySize) { return std::min(bodySize, kMaxPage) / 200; }

}  // namespace

void forEachCandidate(std::string_view body, std::string_view host,
                      std::span<const std::string_view> detailPaths,
                      const std::function<void(Candidate&)>& visit) {
  // Rows repeat the same product with the same link up to letter case; only the first makes a
  // candidate. The figures are cleaned while the key's slot is fetched. Real list pages hold
  // about one row per 200 bytes; the estimate is capped at what the largest fetched page
  // (10 MiB) can hold.
  SeenKeys seen(expectedRows(body.size()), std::min(body.size(), kMaxPage) / 2);
  std::string key;
  forEachListRow(body, detailPaths, [&](const ListRow& row) {
    std::string url = listRowURL(row.href, host);
    key.clear();
    appendKey(key, row.name, url);
    const std::size_t hash = SeenKeys::hashOf(key);
    seen.prefetch(hash);
    StatList figures = listRowFigures(row.cells);
    if (!seen.insert(key, hash)) return;
    Candidate c{std::string(row.name), std::move(url), std::move(figures)};
    visit(c);
  });
}

std::vector<Candidate> passmarkCandidates(std::string_view body, std::string_view host,
                                          std::span<const std::string_view> detailPaths) {
  std::vector<Candidate> out;
  out.reserve(expectedRows(body.size()) * 5 / 4);
  forEachCandidate(body, host, detailPaths, [&](Candidate& c) { out.push_back(std::move(c)); });
  return out;
}

StatList compactStats(const StatList& stats) {
  StatList out;
  for (const Stat& s : stats) {
    const std::string_view name = text::trimSpace(s.Name);
    const std::string_view value = text::trimSpace(s.Value);
    if (!name.empty() && !value.empty()) out.push_back(Stat{std::string(name), std::string(value)});
  }
  return out;
}

}  // namespace rigscout::scrape
