#pragma once
// Generated benchmark list pages: whole pages in the sites' shape, for the benchmarks, the
// fuzz seeds and the whole-run benchmark's fake site, and rows and pages of random pieces, for
// the differential tests.
//
// Every page is a pure function of its arguments: the same kind, size and seed give the same
// bytes with every compiler and standard library.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pagegen/rng.h"
#include "pagegen/site.h"
#include "records/figures.h"

namespace rigscout::pagegen {

// A benchmark list page: one table row per product in the shape the list parser reads (a link
// cell and four figure cells, about 195 bytes a row), between a realistic head, header rows
// that are not products, scripts and a footer. Some cells are empty, "NA" or &nbsp;, some names
// hold &amp;, some rows carry extra attributes, white space, newlines or single-quoted links.
struct ListPage {
  std::string html;
  // What the list parser must give for this page, in page order: the cleaned name, the
  // absolute URL and the non-empty figures of every product row.
  std::vector<Candidate> expected;
};

// Exactly `bytes` long once `bytes` exceeds the few KiB of fixed head and footer. The product
// "AMD Ryzen 5 3600X" (CPU) or "Radeon RX 6650 XT" (GPU) is always among the rows, somewhere
// in the first half.
ListPage listPage(Site site, std::size_t bytes, std::uint64_t seed);

// A list page of the same kind for a whole lookup of `name`: no drawn row has that name (in
// any letter case) or the id `id`, and two thirds down the rows stands one row named `name`
// with no figures, linked to the site's first detail path with id `id`. A lookup that picks
// it must go on to that detail page. Exactly `bytes` long, as listPage.
ListPage listPageWithUnrated(Site site, std::size_t bytes, std::uint64_t seed,
                             std::string_view name, std::size_t id);

// A row of the list shape, mostly well formed, with every kind of near miss mixed in: other
// letter case, white space that \s does not cover, several href attributes, quotes and '>'
// inside the link, closing tags inside cells, missing and extra cells, invalid UTF-8.
std::string randomListRow(Rng& r);

// A row as the sites write it, with a few variations that keep it a row.
std::string tidyListRow(Rng& r);

// Rows of both kinds with noise between them, and runs of rows with only white space between
// them, which the list parser reads as one run.
std::string randomListPage(std::uint64_t seed, std::size_t rows);

}  // namespace rigscout::pagegen
