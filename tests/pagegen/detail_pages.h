#pragma once
// Generated product detail pages: whole pages in the sites' shape, for the benchmarks and the
// fuzz seeds, and pages of random pieces, for the differential tests.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pagegen/site.h"
#include "records/figures.h"

namespace rigscout::pagegen {

// A product detail page with every source of figures: the selected-product block (the
// DetailsId variable, a pk item with prdname, mark-neww, count and price-neww spans and an
// onclick handler, an rk item), the Average Mark rating divs, the Single Thread Rating (CPU),
// spec-sheet tables, <strong>Label:</strong> value pairs, scripts, styles and padding
// markup (chart lists of other products, navigation, comments).
struct DetailPage {
  std::string html;
  std::string name;  // the h1 text as the detail parser must give it
  // The figures the detail parser must put first, in this order: the selected-product block,
  // then the Average Marks and (CPU) the Single Thread Rating. Table rows and label pairs
  // follow them in the parser's result.
  StatList leading;
};

// Exactly `bytes` long once `bytes` exceeds the essentials (about 4 KiB).
DetailPage detailPage(Site site, std::size_t bytes, std::uint64_t seed);

// A detail page made of every source of figures and the markup around them, in random order:
// names, product ids, pk and rk items, rating blocks, table rows, label pairs, scripts and
// styles, references, long and multi-byte texts, invalid UTF-8 and the long s that folds to s.
std::string randomDetailPage(std::uint64_t seed, std::size_t pieces);

}  // namespace rigscout::pagegen
