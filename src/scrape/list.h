#pragma once
// A benchmark list page to its candidates.

#include <span>
#include <string_view>
#include <vector>

#include "text/records.h"

namespace rigscout::scrape {

std::vector<Candidate> passmarkCandidates(std::string_view body, std::string_view host,
                                          std::span<const std::string_view> detailPaths);
StatList compactStats(const StatList& stats);

}  // namespace rigscout::scrape
