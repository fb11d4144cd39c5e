#pragma once
// Properties the fuzz targets check on every input. A broken property prints what broke and
// aborts, which libFuzzer reports as a crash and saves the input that caused it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "match/rank.h"
#include "text/quote.h"
#include "text/records.h"
#include "text/space.h"

namespace rigscout::fuzz {

[[noreturn]] inline void broken(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "property broken: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               text::quote(detail).c_str());
  std::abort();
}

inline void require(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) broken(what, detail);
}

// Cleaned text: no white space at either end, and only single spaces between fields.
inline bool isClean(std::string_view s) { return text::collapseSpace(s) == s; }

// The ranking rule restated: the earliest candidate with the highest score above zero, or the
// first candidate when none scores above zero.
inline std::size_t expectedBest(std::string_view query, std::span<const Candidate> candidates) {
  const std::string q = match::normalizeTokens(query);
  std::size_t best = 0;
  std::int64_t bestScore = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::int64_t score = match::matchScoreNormalized(q, candidates[i].Name);
    require(score >= 0, "negative score", candidates[i].Name);
    if (score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

inline void checkBest(std::string_view query, std::span<const Candidate> candidates) {
  const auto got = match::bestCandidate(query, candidates);
  require(got.has_value() == !candidates.empty(), "bestCandidate found nothing", query);
  if (got) {
    require(*got == candidates[expectedBest(query, candidates)],
            "bestCandidate is not the earliest best", query);
  }
}

}  // namespace rigscout::fuzz
