#pragma once
// Synthetic PassMark-style pages for the benchmarks, the fuzz seed corpus and tests.
//
// Every page is a pure function of its arguments: the same kind, size and seed give the same
// bytes with every compiler and standard library (the generator uses its own random sequence,
// not <random>'s distributions, and makes its draws in a fixed order).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/figures.h"

namespace rigscout::pagegen {

// splitmix64: small, fast and identical everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // A number in [0, n); n must be positive.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // A number in [lo, hi].
  std::size_t between(std::size_t lo, std::size_t hi) { return lo + below(hi - lo + 1); }
  bool percent(unsigned p) { return below(100) < p; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

enum class Site { cpu, gpu };

// The host and detail paths the lookup uses for each site.
std::string_view hostOf(Site site);
std::vector<std::string_view> detailPathsOf(Site site);

// A plausible product name: "AMD Ryzen 5 3600X", "Intel Core i7-12700K @ 3.60GHz",
// "Radeon RX 6650 XT", ... A few carry characters that need escaping ('&', '+', ',').
std::string productName(Site site, Rng& rng);
std::vector<std::string> productNames(Site site, std::size_t count, std::uint64_t seed);

// A benchmark list page: one table row per product in the shape the list parser reads (a link
// cell and four figure cells, about 195 bytes a row), between a realistic head, header rows
// that are not products, scripts and a footer. Some cells are empty, "NA" or &nbsp;, some names
// hold &amp;, some rows carry extra attributes, white space, newlines or single-quoted links.
struct ListPage {
  std::string html;
  // What the list parser must give for this page, in page order: the cleaned name, the
  // absolute URL and the non-empty figures of every product row. The product "AMD Ryzen 5
  // 3600X" (CPU) or "Radeon RX 6650 XT" (GPU) is always among them.
  std::vector<Candidate> expected;
};

// Exactly `bytes` long once `bytes` exceeds the few KiB of fixed head and footer.
ListPage listPage(Site site, std::size_t bytes, std::uint64_t seed);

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

// Near-miss markup that makes a careless parser backtrack, rescan or run away, and (the last
// kind) rows that do match but leave a careless scan of each row reading to the end of the page.
// Every kind has invalid UTF-8 bytes sprinkled through it.
enum class Hostile {
  unclosedRows,      // list rows and table rows that open and never close
  unclosedScripts,   // thousands of <script and <style elements with no closing tag
  unclosedH1,        // one huge h1 (and title) without its closing tag
  hrefRuns,          // long runs of <tr><td><a href=" and longer prefixes of a row, never finished
  mixed,             // all of the above interleaved, plus half-built selected-product blocks,
                     // Average headings without their divs and overlong label pairs
  trOpenings,        // "<tr" openings that never end: the page's only '>' is its last byte
  trOpeningsSpace,   // "<tr" openings that all end at one '>', then white space to the end
  labelOpenings,     // "<b" and "<strong" openings that all end at one '>', then a label and its
                     // closing tag, then line feeds to the end
  singleQuotedRows,  // list rows whose links are single-quoted, with no double quote anywhere
};

inline constexpr std::array<Hostile, 9> kHostileKinds = {
    Hostile::unclosedRows,    Hostile::unclosedScripts, Hostile::unclosedH1,
    Hostile::hrefRuns,        Hostile::mixed,           Hostile::trOpenings,
    Hostile::trOpeningsSpace, Hostile::labelOpenings,   Hostile::singleQuotedRows};

std::string_view hostileName(Hostile kind);

// Exactly `bytes` long.
std::string hostilePage(Hostile kind, std::size_t bytes, std::uint64_t seed);

}  // namespace rigscout::pagegen
