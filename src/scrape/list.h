#pragma once
// A benchmark list page to its rows, and a row to a candidate's URL and figures.

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/figures.h"
#include "scrape/row.h"

namespace rigscout::scrape {

// A product row of a list page as far as ranking needs it: its name, and the link and figure
// cells as the page writes them, from which listRowURL and listRowFigures make the candidate's
// URL and figures. The views hold only during the visit.
struct ListRow {
  std::string_view name;                  // as the candidate's Name; never empty
  std::string_view href;                  // the link, undecoded
  std::array<std::string_view, 4> cells;  // score, rank, value and price, uncleaned
};

// Every row that makes a candidate, in page order, repeated rows included (a repeat has the
// lower-cased name and URL of an earlier row).
void forEachListRow(std::string_view body, std::span<const std::string_view> detailPaths,
                    const std::function<void(const ListRow&)>& visit);
std::string listRowURL(std::string_view href, std::string_view host);

// forEachListRow on a page that arrives in pieces: feed shows it the page read so far (each
// time a prefix of the next time's), finish the whole page. Together they visit the rows that
// forEachListRow visits, in the same order, each once.
class ListRowReader {
 public:
  explicit ListRowReader(std::span<const std::string_view> detailPaths);
  void reset();
  void feed(std::string_view soFar, const std::function<void(const ListRow&)>& visit);
  void finish(std::string_view page, const std::function<void(const ListRow&)>& visit);
  // How many of the page's first bytes neither feed nor finish reads again: those up to the end
  // of the last row match read so far, where the search for the next row begins or behind it.
  std::size_t finishedWith() const { return finishedWith_; }

 private:
  void row(const RowGroups& g, const std::function<void(const ListRow&)>& visit);

  RowStream rows_;
  std::size_t finishedWith_ = 0;
  std::string cleaned_;  // the name when it is not the link text as it stands
};
StatList listRowFigures(const std::array<std::string_view, 4>& cells);

}  // namespace rigscout::scrape
