#pragma once
// The plain forms of reading a list page, which only the tests, benchmarks and fuzz targets
// link: they hold the program's own reading of a list to the same answers.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "records/figures.h"

namespace rigscout::scrape {

// Every candidate of a list page, in page order, each product once: a row whose lower-cased
// name and URL an earlier row had is left out.
std::vector<Candidate> passmarkCandidates(std::string_view body, std::string_view host,
                                          std::span<const std::string_view> detailPaths);

// The same candidates in the same order, each handed to `visit` (which may move from it) as
// soon as its row is read, so that a whole list never has to be held.
void forEachCandidate(std::string_view body, std::string_view host,
                      std::span<const std::string_view> detailPaths,
                      const std::function<void(Candidate&)>& visit);

// stats with white space trimmed from each name and value, and the figures left empty so
// dropped.
StatList compactStats(const StatList& stats);

}  // namespace rigscout::scrape
