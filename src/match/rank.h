#pragma once
// Product names to canonical tokens, and the candidate that best matches a query.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/figures.h"

namespace rigscout::match {

std::string normalizeTokens(std::string_view s);
std::int64_t matchScoreNormalized(std::string_view q, std::string_view name);
// The best candidate: the highest score above zero; among equal scores the name with the fewest
// tokens the query does not have; among those the earliest in the list. nullopt when no
// candidate scores above zero, an empty list included.
std::optional<Candidate> bestCandidate(std::string_view query,
                                       std::span<const Candidate> candidates);

// bestCandidate one candidate at a time, for lists too large to hold: offer the candidates in
// list order, then take the one bestCandidate would return. Keeps only the best so far.
class BestCandidateSearch {
 public:
  explicit BestCandidateSearch(std::string_view query);
  // fields_ views into query_, so the search stays where it was made.
  BestCandidateSearch(const BestCandidateSearch&) = delete;
  BestCandidateSearch& operator=(const BestCandidateSearch&) = delete;
  BestCandidateSearch(BestCandidateSearch&&) = delete;
  BestCandidateSearch& operator=(BestCandidateSearch&&) = delete;
  ~BestCandidateSearch() = default;
  void offer(const Candidate& c);
  std::optional<Candidate> take() &&;

  // offer in two steps, for candidates that are costly to make in full: improves tells
  // whether a candidate of this name, offered now, would change what take() returns; when it
  // does, keep must follow with that candidate, before anything else is offered. A name whose
  // lower-cased form equals an earlier one's never improves.
  bool improves(std::string_view name);
  void keep(Candidate c);

 private:
  // The highest score a candidate of an ASCII name can have, given the letters and digits its
  // tokens hold (one bit each).
  std::int64_t scoreBound(std::uint64_t have) const;

  std::string query_;
  std::vector<std::string_view> fields_;
  std::vector<std::uint64_t> fieldBytes_;   // the letters and digits of each field, one bit each
  std::vector<std::int64_t> fieldWeights_;  // what each field adds to a score
  std::string normalized_;                  // the current candidate's tokens, storage reused
  std::optional<Candidate> best_;           // the best so far, once one scores above zero
  std::int64_t bestScore_ = 0;
  std::size_t bestExtra_ = 0;  // best_'s tokens that are not among the query's
  // What improves found for the name it last said yes to.
  std::int64_t pendingScore_ = 0;
  std::size_t pendingExtra_ = 0;
};

}  // namespace rigscout::match
