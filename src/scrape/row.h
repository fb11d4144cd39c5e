#pragma once
// Benchmark-list rows: the row pattern and the fast way of finding every row with its groups.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scrape/scan.h"
#include "text/pattern.h"

namespace rigscout::scrape {

// A row match: [0] the whole match, [1] the href, [2] the link text, [3] to [6] the score,
// rank, value and price cells. Views into the searched text.
using RowGroups = std::array<std::string_view, 7>;

// The row pattern with the escaped detail paths, joined by "|", in its slot.
std::string passmarkRowPattern(std::span<const std::string_view> detailPaths);

// Every successive non-overlapping match of the row pattern in `body`, left to right, with
// its groups, exactly as the regex engine gives them.
void forEachRow(std::string_view body, std::span<const std::string_view> detailPaths,
                const std::function<void(const RowGroups&)>& f);

// The detail paths as the row reader compares them.
struct RowPaths {
  explicit RowPaths(std::span<const std::string_view> detailPaths);
  // withQuery views into queries, so the paths stay where they were made.
  RowPaths(const RowPaths&) = delete;
  RowPaths& operator=(const RowPaths&) = delete;
  RowPaths(RowPaths&&) = delete;
  RowPaths& operator=(RowPaths&&) = delete;
  ~RowPaths() = default;
  std::vector<std::string> original;
  std::vector<std::string> lower;    // lower-cased; one empty path when there are none
  std::vector<std::string> queries;  // those of them without '?', each with a '?' behind it
  std::vector<Markup> withQuery;     // the same, to compare with (viewing `queries`)
  bool fold = false;                 // a path holds k or s, which fold to non-ASCII letters too
  bool usable = true;                // every path is printable ASCII without quotes
};

// Reads the row match that begins at the start of `rest`, which must hold that whole match
// (and may go on beyond it), with the reader that reads the rows of a page: its groups into
// `out` and its length as the result. Returns 0, leaving the row to the regex engine, where
// that reader cannot tell: an anchor tag with more href attributes than it compares, or with
// several of which one holds a k or s that the engine may match to a letter outside ASCII;
// paths it does not compare.
std::size_t readRowAt(std::string_view rest, const RowPaths& paths, RowGroups& out);

// forEachRow on a page that arrives in pieces: feed shows it the page read so far (each time
// a prefix of the next time's), finish the whole page. Together they hand `f` the matches that
// forEachRow hands it, in the same order, each once; the groups view the text of that call. A
// row that bytes not yet there might change waits for a longer prefix, and from a place only
// the engine can decide on, everything waits for the whole page.
class RowStream {
 public:
  explicit RowStream(std::span<const std::string_view> detailPaths);
  void reset();
  void feed(std::string_view prefix, const std::function<void(const RowGroups&)>& f);
  void finish(std::string_view page, const std::function<void(const RowGroups&)>& f);

 private:
  void read(std::string_view text, bool whole, const std::function<void(const RowGroups&)>& f);

  RowPaths paths_;
  std::optional<text::Pattern> rowRe_;  // the row pattern, compiled when first needed
  std::size_t pos_ = 0;                 // where the search for the next row begins
  std::size_t retryAt_ = 0;             // feed reads again once the prefix is this long
  bool waiting_ = false;                // feed reads no more: the engine must decide at pos_
};

}  // namespace rigscout::scrape
