#pragma once
// Product names to canonical tokens, and the candidate that best matches a query.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/records.h"

namespace rigscout::match {

std::string normalizeTokens(std::string_view s);
std::int64_t matchScoreNormalized(std::string_view q, std::string_view name);
// The best candidate; nullopt only for an empty list.
std::optional<Candidate> bestCandidate(std::string_view query,
                                       std::span<const Candidate> candidates);

}  // namespace rigscout::match
