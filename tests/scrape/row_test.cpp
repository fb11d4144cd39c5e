// The quick reading of list-row groups against the regex engine's own groups.

#include "scrape/row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pagegen/hostile_pages.h"
#include "pagegen/list_pages.h"
#include "pagegen/rng.h"
#include "scrape/list.h"
#include "scrape/testing/candidates.h"
#include "text/pattern.h"
#include "text/quote.h"

namespace rigscout::scrape {
namespace {

using pagegen::randomListPage;

constexpr std::array<std::string_view, 4> kPaths = {"/gpu.php", "/gpu_lookup.php",
                                                    "video_lookup.php", "/cpu.php"};

std::vector<RowGroups> engineRows(const text::Pattern& rowRe, const std::string& page) {
  std::vector<RowGroups> rows;
  rowRe.forEach(page, 6, [&](std::span<const std::string_view> g) {
    RowGroups r;
    std::copy(g.begin(), g.end(), r.begin());
    rows.push_back(r);
  });
  return rows;
}

void expectSameGroups(const RowGroups& got, const RowGroups& want) {
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].data(), want[i].data()) << "group " << i << " of " << text::quote(want[0]);
    ASSERT_EQ(got[i].size(), want[i].size()) << "group " << i << " of " << text::quote(want[0]);
  }
}

// Every row the engine finds, with its groups at the same bytes of the page, in the same order,
// and nothing else: the engine's own find-all is the reference.
TEST(ForEachRow, AgreesWithTheEngineOnGeneratedPages) {
  const text::Pattern rowRe(passmarkRowPattern(kPaths));
  std::size_t matches = 0;
  std::size_t quick = 0;
  std::size_t joined = 0;
  for (std::uint64_t seed = 1; seed <= 600; ++seed) {
    const std::string page = randomListPage(seed, 60);
    const std::vector<RowGroups> want = engineRows(rowRe, page);
    std::vector<RowGroups> got;
    forEachRow(page, kPaths, [&](const RowGroups& g) { got.push_back(g); });
    ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
    for (std::size_t i = 0; i < want.size(); ++i) expectSameGroups(got[i], want[i]);

    // Rows that follow the previous one after white space only are read as one run.
    for (std::size_t i = 1; i < want.size(); ++i) {
      const char* gap = want[i - 1][0].data() + want[i - 1][0].size();
      const std::string_view between(gap, static_cast<std::size_t>(want[i][0].data() - gap));
      if (between.find_first_not_of("\t\n\f\r ") == std::string_view::npos) ++joined;
    }

    // Read on its own, from the start of a match to the end of the page or of the match.
    for (const RowGroups& w : want) {
      ++matches;
      const auto start = static_cast<std::size_t>(w[0].data() - page.data());
      RowGroups toEnd;
      const std::size_t len = readRowAt(std::string_view(page).substr(start), toEnd);
      RowGroups exact;
      ASSERT_EQ(readRowAt(w[0], exact), len) << text::quote(w[0]);
      if (len == 0) continue;
      ++quick;
      ASSERT_EQ(len, w[0].size()) << text::quote(w[0]);
      expectSameGroups(toEnd, w);
      expectSameGroups(exact, w);
    }
  }
  // The generated pages must exercise every way.
  EXPECT_GT(joined, matches / 10);
  EXPECT_GT(matches, 2000u);
  EXPECT_GT(quick, matches / 2);
  EXPECT_LT(quick, matches);
}

// Where the link ends: at the first quote of either kind, whichever kinds the rest of the page
// holds.
TEST(ForEachRow, LinkQuotesAgreeWithTheEngine) {
  const auto rows = [](std::string_view open, std::string_view close, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      const std::string k = std::to_string(i);
      out += "<tr><td><a href=" + std::string(open) + "/cpu.php?cpu=P" + k + "&id=" + k +
             std::string(close) + ">P" + k +
             "</a></td><td>1</td><td>2</td><td>3</td><td>4</td></tr>\n";
    }
    return out;
  };
  const std::vector<std::string> pages = {
      rows("'", "'", 50),
      rows("\"", "\"", 50),
      rows("'", "' title=\"x\"", 20),
      rows("\"", "\" title='x'", 20),
      rows("\"", "'", 20),
      rows("'", "\"", 20),
      rows("\"O'", "\"", 20) + rows("'", "'", 20),
      rows("'", "'", 20) + "<p class=\"end\">",
  };
  const text::Pattern rowRe(passmarkRowPattern(kPaths));
  for (const std::string& page : pages) {
    const std::vector<RowGroups> want = engineRows(rowRe, page);
    std::vector<RowGroups> got;
    forEachRow(page, kPaths, [&](const RowGroups& g) { got.push_back(g); });
    ASSERT_EQ(got.size(), want.size()) << text::quote(page.substr(0, 80));
    for (std::size_t i = 0; i < want.size(); ++i) expectSameGroups(got[i], want[i]);
  }
}

// Pages made of the pieces that decide the reading of a row: several href attributes of which
// a later one does not fit, hrefs holding '>' or a folding letter, "<tr" inside tags and cells,
// cell tags holding '<', quotes of either kind, letters in either case, white space \s does
// not cover. The engine's find-all is the reference.
TEST(ForEachRow, AgreesWithTheEngineOnRowPieces) {
  constexpr std::array<std::string_view, 40> pieces = {"<tr>",
                                                       "<TR class=x>",
                                                       "<tr <tr>",
                                                       "<track>",
                                                       "<td>",
                                                       "<TD>",
                                                       "<td <tr>",
                                                       "<td a='<'>",
                                                       "<a",
                                                       "<A",
                                                       " href=\"",
                                                       " HREF='",
                                                       " data-href=\"",
                                                       "href=\"",
                                                       "/cpu.php?cpu=A&id=1",
                                                       "/cpu_lookup.php?",
                                                       "/CPU.PHP?",
                                                       "video_loo\xE2\x84\xAAup.php?",
                                                       "cpu=",
                                                       "GPU=",
                                                       "&amp;id=",
                                                       "&ID=",
                                                       "9",
                                                       "x",
                                                       "\"",
                                                       "'",
                                                       ">",
                                                       "\">",
                                                       "'>",
                                                       "</a>",
                                                       "</A>",
                                                       "</td>",
                                                       "</td >",
                                                       "</tr>",
                                                       " ",
                                                       "\n",
                                                       "\v",
                                                       "<",
                                                       "\xFF",
                                                       "</td><td>1</td><td>2</td><td>3</td><td>"};
  const text::Pattern rowRe(passmarkRowPattern(kPaths));
  pagegen::Rng r(31);
  std::size_t matches = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string page;
    const std::size_t n = 5 + r.below(50);
    for (std::size_t j = 0; j < n; ++j) page += r.pick(pieces);
    // Often a well-formed row somewhere, so that the pieces around it decide.
    if (r.percent(60)) {
      page.insert(r.below(page.size() + 1),
                  "<tr><td><a href=\"/cpu.php?cpu=B&amp;id=2\">B</a></td><td>1</td><td>2</td>"
                  "<td>3</td><td>4</td></tr>");
    }
    const std::vector<RowGroups> want = engineRows(rowRe, page);
    std::vector<RowGroups> got;
    forEachRow(page, kPaths, [&](const RowGroups& g) { got.push_back(g); });
    ASSERT_EQ(got.size(), want.size()) << text::quote(page);
    for (std::size_t k = 0; k < want.size(); ++k) expectSameGroups(got[k], want[k]);
    matches += want.size();
  }
  EXPECT_GT(matches, 10000u) << matches;
}

// The rows of a page fed in pieces, as it arrives from the network, are those of the whole
// page: the same matches at the same bytes, in the same order, each once. Pieces of every size
// from one byte up, on generated pages, row pieces and the benchmarks' hostile pages.
TEST(RowStream, FedInPiecesAgreesWithTheWholePage) {
  constexpr std::array<std::string_view, 14> pieces = {
      "<tr><td><a href=\"/cpu.php?cpu=A&id=1\">A</a></td><td>1</td><td>2</td><td>3</td>"
      "<td>4</td></tr>\n",
      "<tr><td><a href='/cpu.php?cpu=B&amp;id=2'>B</a></td><td>1</td><td>2</td><td>3</td>"
      "<td>4</td></tr>",
      "<tr><td><a x href=\"/cpu.php?cpu=C&id=3\" href='/gpu.php?gpu=D&id=4'>",
      "</a></td><td>",
      "<td>",
      "</td>",
      "</tr>",
      " \n",
      "<tr",
      ">",
      "\"",
      "'",
      "<track>",
      "<tr><td><a href=\"video_loo\xE2\x84\xAAup.php?gpu=E&id=5\">E</a></td><td>1</td>"
      "<td>2</td><td>3</td><td>4</td></tr>"};
  std::vector<std::string> pages;
  for (std::uint64_t seed = 1; seed <= 150; ++seed) pages.push_back(randomListPage(seed, 30));
  pagegen::Rng r(43);
  for (int i = 0; i < 300; ++i) {
    std::string page;
    const std::size_t n = r.below(40);
    for (std::size_t j = 0; j < n; ++j) page += r.pick(pieces);
    pages.push_back(page);
  }
  for (const pagegen::Hostile kind : pagegen::kHostileKinds) {
    pages.push_back(pagegen::hostilePage(kind, 3000, 5));
  }
  std::size_t matches = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::string& page = pages[p];
    std::vector<RowGroups> want;
    forEachRow(page, kPaths, [&](const RowGroups& g) { want.push_back(g); });
    for (const std::size_t most : {std::size_t{1}, std::size_t{7}, std::size_t{200}}) {
      std::vector<RowGroups> got;
      const auto keep = [&](const RowGroups& g) { got.push_back(g); };
      RowStream stream(kPaths);
      for (std::size_t at = 0; at < page.size();) {
        at = std::min(page.size(), at + 1 + r.below(most));
        stream.feed(std::string_view(page).substr(0, at), keep);
      }
      stream.finish(page, keep);
      ASSERT_EQ(got.size(), want.size()) << "page " << p << ", pieces of up to " << most;
      for (std::size_t k = 0; k < want.size(); ++k) expectSameGroups(got[k], want[k]);
    }
    matches += want.size();
  }
  EXPECT_GT(matches, 2000u) << matches;
}

TEST(ReadRowAt, DeclinesSeveralHrefAttributes) {
  struct Case {
    std::string row;
    bool quick;
  };
  const std::vector<Case> cases = {
      {"<tr><td><a href=\"/cpu.php?cpu=A&id=1\">A</a></td><td>1</td><td>2</td><td>3</td>"
       "<td>4</td></tr>",
       true},
      {"<tr><td><a href=\"/cpu.php?cpu=A&id=1\" href='/cpu.php?cpu=B&id=2'>A</a></td><td>1</td>"
       "<td>2</td><td>3</td><td>4</td></tr>",
       false},
      {"<tr><td><a data-href='/x' href=\"/cpu.php?cpu=A&id=1\">A</a></td><td>1</td>"
       "<td>2</td><td>3</td><td>4</td></tr>",
       false},
  };
  for (const auto& c : cases) {
    RowGroups g;
    EXPECT_EQ(readRowAt(c.row, g) != 0, c.quick) << c.row;
  }
}

TEST(PassmarkCandidates, GreedyHrefChoiceIsKept) {
  constexpr std::array<std::string_view, 1> cpuPaths = {"/cpu.php"};
  const std::string rows =
      // The later href is taken when it fits the pattern, the earlier one when it does not.
      "<tr><td><a href=\"/cpu.php?cpu=A&id=1\" href='/cpu.php?cpu=B&id=2'>A</a></td><td>1</td>"
      "<td>2</td><td>3</td><td>4</td></tr>"
      "<tr><td><a href=\"/cpu.php?cpu=C&id=3\" data-href='/x'>C</a></td><td>1</td>"
      "<td>2</td><td>3</td><td>4</td></tr>";
  const auto got = passmarkCandidates(rows, "h.test", cpuPaths);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].URL, "https://h.test/cpu.php?cpu=B&id=2");
  EXPECT_EQ(got[1].URL, "https://h.test/cpu.php?cpu=C&id=3");
}

}  // namespace
}  // namespace rigscout::scrape
