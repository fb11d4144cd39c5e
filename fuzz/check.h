#pragma once
// Properties the fuzz targets check on every input. A broken property prints what broke and
// aborts, which libFuzzer reports as a crash and saves the input that caused it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "match/rank.h"
#include "records/figures.h"
#include "text/quote.h"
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

// The ranking rule restated: among the candidates with the highest score above zero, the
// earliest of those with the fewest name tokens (counted each time they occur) that are not
// among the query's tokens; nothing when no candidate scores above zero.
inline std::optional<std::size_t> expectedBest(std::string_view query,
                                               std::span<const Candidate> candidates) {
  const std::string q = match::normalizeTokens(query);
  const std::vector<std::string_view> queryTokens = text::splitFields(q);
  const std::set<std::string_view> have(queryTokens.begin(), queryTokens.end());
  std::optional<std::size_t> best;
  std::int64_t bestScore = 0;
  std::size_t bestExtra = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::int64_t score = match::matchScoreNormalized(q, candidates[i].Name);
    require(score >= 0, "negative score", candidates[i].Name);
    if (score == 0) continue;
    const std::string n = match::normalizeTokens(candidates[i].Name);
    std::size_t extra = 0;
    for (const std::string_view t : text::splitFields(n)) extra += have.contains(t) ? 0 : 1;
    if (!best || score > bestScore || (score == bestScore && extra < bestExtra)) {
      best = i;
      bestScore = score;
      bestExtra = extra;
    }
  }
  return best;
}

inline void checkBest(std::string_view query, std::span<const Candidate> candidates) {
  const auto got = match::bestCandidate(query, candidates);
  const auto want = expectedBest(query, candidates);
  require(got.has_value() == want.has_value(),
          got ? "a match where nothing scores above zero" : "no match where one scores", query);
  if (got) require(*got == candidates[*want], "bestCandidate is not the closest best", query);
}

}  // namespace rigscout::fuzz
