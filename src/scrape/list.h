#pragma once
// A benchmark list page to its candidates.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "text/records.h"

namespace rigscout::scrape {

std::vector<Candidate> passmarkCandidates(std::string_view body, std::string_view host,
                                          std::span<const std::string_view> detailPaths);

// The same candidates in the same order, each handed to `visit` (which may move from it) as
// soon as its row is read, so that a whole list never has to be held.
void forEachCandidate(std::string_view body, std::string_view host,
                      std::span<const std::string_view> detailPaths,
                      const std::function<void(Candidate&)>& visit);
StatList compactStats(const StatList& stats);

}  // namespace rigscout::scrape
