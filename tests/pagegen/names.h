#pragma once
// Plausible product names for the generated pages: "AMD Ryzen 5 3600X", "Intel Core i7-12700K
// @ 3.60GHz", "Radeon RX 6650 XT", ... A few carry characters that need escaping ('&', '+',
// ',').

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pagegen/rng.h"
#include "pagegen/site.h"

namespace rigscout::pagegen {

std::string productName(Site site, Rng& rng);
std::vector<std::string> productNames(Site site, std::size_t count, std::uint64_t seed);

// A clock speed as names and spec sheets print it: "3.60".
std::string clockText(Rng& rng);

}  // namespace rigscout::pagegen
