// The generated pages are what the benchmarks and the fuzz seeds stand on: they must be
// reproducible, of the size asked for, and read by the real parsers exactly as the generator
// says (a benchmark over a page the parser cannot read would measure nothing).

#include "pagegen/detail_pages.h"
#include "pagegen/hostile_pages.h"
#include "pagegen/list_pages.h"
#include "pagegen/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "match/rank.h"
#include "scrape/detail.h"
#include "scrape/list.h"
#include "scrape/testing/candidates.h"
#include "text/case.h"
#include "text/utf8.h"

namespace rigscout::pagegen {
namespace {

constexpr std::size_t kKiB = 1024;

TEST(Pagegen, SameSeedSamePageOtherSeedOtherPage) {
  EXPECT_EQ(listPage(Site::cpu, 64 * kKiB, 1).html, listPage(Site::cpu, 64 * kKiB, 1).html);
  EXPECT_NE(listPage(Site::cpu, 64 * kKiB, 1).html, listPage(Site::cpu, 64 * kKiB, 2).html);
  EXPECT_EQ(detailPage(Site::gpu, 64 * kKiB, 1).html, detailPage(Site::gpu, 64 * kKiB, 1).html);
  EXPECT_NE(detailPage(Site::gpu, 64 * kKiB, 1).html, detailPage(Site::gpu, 64 * kKiB, 2).html);
  // Every kind is tried, since each must both repeat itself and draw on the seed; a kind that
  // ignored the seed would fail the second check.
  for (const Hostile kind : kHostileKinds) {
    EXPECT_EQ(hostilePage(kind, 16 * kKiB, 1), hostilePage(kind, 16 * kKiB, 1))
        << hostileName(kind);
    EXPECT_NE(hostilePage(kind, 16 * kKiB, 1), hostilePage(kind, 16 * kKiB, 2))
        << hostileName(kind);
  }
  EXPECT_EQ(productNames(Site::cpu, 50, 9), productNames(Site::cpu, 50, 9));
}

TEST(Pagegen, PagesHaveTheRequestedSize) {
  // The middle size, 102407 bytes, is no multiple of a KiB, so a generator that rounded its size
  // or stopped at a whole row would be caught.
  for (const std::size_t bytes : {16 * kKiB, 100 * kKiB + 7, 1024 * kKiB}) {
    for (const Site site : {Site::cpu, Site::gpu}) {
      EXPECT_EQ(listPage(site, bytes, 3).html.size(), bytes);
      EXPECT_EQ(detailPage(site, bytes, 3).html.size(), bytes);
    }
    for (const Hostile kind : kHostileKinds) {
      EXPECT_EQ(hostilePage(kind, bytes, 3).size(), bytes) << hostileName(kind);
    }
  }
}

// The average counts the whole page, the markup around the rows included. On these 2097152 bytes
// the bounds allow roughly 9,530 to 12,340 rows.
TEST(Pagegen, ListRowsAreAbout195Bytes) {
  for (const Site site : {Site::cpu, Site::gpu}) {
    const ListPage page = listPage(site, 2048 * kKiB, 5);
    const double perRow =
        static_cast<double>(page.html.size()) / static_cast<double>(page.expected.size());
    EXPECT_GT(perRow, 170);
    EXPECT_LT(perRow, 220);
  }
}

TEST(Pagegen, TheListParserReadsEveryRowAsGenerated) {
  for (const Site site : {Site::cpu, Site::gpu}) {
    for (const std::uint64_t seed : {1, 2, 3}) {
      const ListPage page = listPage(site, 256 * kKiB, seed);
      const auto paths = detailPathsOf(site);
      const auto got = scrape::passmarkCandidates(page.html, hostOf(site), paths);
      // The sizes must agree before the loop indexes both lists, so a mismatch ends the test here.
      ASSERT_EQ(got.size(), page.expected.size()) << "seed " << seed;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Name, page.expected[i].Name) << "row " << i;
        EXPECT_EQ(got[i].URL, page.expected[i].URL) << "row " << i;
        EXPECT_EQ(got[i].Stats, page.expected[i].Stats) << "row " << i;
      }
      // This name has to turn up among the drawn rows for each of the three seeds, so a change to
      // the names or to the order of the draws can fail this check.
      const std::string wanted = site == Site::cpu ? "AMD Ryzen 5 3600X" : "Radeon RX 6650 XT";
      EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                              [&](const Candidate& c) { return c.Name == wanted; }));
      // Only that some candidate comes back is checked, and on the GPU pages too, where the query
      // names a CPU.
      EXPECT_TRUE(match::bestCandidate("Ryzen 3600x", got).has_value());
    }
  }
}

// The whole-run benchmark stands on this page: the lookup must pick the unrated row, and so
// fetch its detail page, whatever else the list holds.
TEST(Pagegen, TheUnratedRowIsTheQuerysBestCandidateTwoThirdsDown) {
  struct Case {
    Site site;
    std::size_t bytes;
    std::uint64_t seed;
    std::string_view name;
    std::size_t id;  // 1000: the first id the drawn rows take, which they must then leave out
    std::string_view query;
    // The absolute link the parser must report for the row: the site's host, the name with its
    // spaces as '+', and a plain '&' before the id.
    std::string_view url;
  };
  // The GPU case uses a name the generator also draws: the test above finds it on the plain list
  // of the same size and seed. The drawn rows must therefore avoid both its name and its id, and
  // its query differs from it in case, hyphen and spacing.
  const std::vector<Case> cases = {
      {Site::cpu, 2048 * kKiB, 3481, "AMD Ryzen 7 5800X3D", 4823, "Ryzen 7 5800X3D",
       "https://www.cpubenchmark.net/cpu.php?cpu=AMD+Ryzen+7+5800X3D&id=4823"},
      {Site::gpu, 256 * kKiB, 2, "Radeon RX 6650 XT", 1000, "radeon rx-6650xt",
       "https://www.videocardbenchmark.net/gpu.php?gpu=Radeon+RX+6650+XT&id=1000"},
  };
  for (const auto& c : cases) {
    const ListPage page = listPageWithUnrated(c.site, c.bytes, c.seed, c.name, c.id);
    EXPECT_EQ(page.html.size(), c.bytes);
    const auto paths = detailPathsOf(c.site);
    const auto got = scrape::passmarkCandidates(page.html, hostOf(c.site), paths);
    ASSERT_EQ(got, page.expected) << c.name;
    ASSERT_GT(got.size(), 1000u);

    // The empty last member says that the row carries no figures.
    const Candidate unrated{std::string(c.name), std::string(c.url), {}};
    // The row's place in whole numbers, multiplied before it is divided: of 1002 rows it is 1001 *
    // 2 / 3 = 667, where dividing first would give 666. It must match the generator's own placing.
    const std::size_t at = (got.size() - 1) * 2 / 3;
    EXPECT_EQ(got[at], unrated);
    const std::string idParam = "id=" + std::to_string(c.id);
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (i == at) continue;
      // Case is folded, so a drawn row that differs from the unrated one only in its letters' case
      // counts as a second copy and fails.
      EXPECT_NE(text::toLower(got[i].Name), text::toLower(c.name)) << "row " << i;
      // The separator in front and the match at the end make this the whole id: with id 1000,
      // neither "&id=11000" nor "&id=10001" is taken for it.
      EXPECT_FALSE(got[i].URL.ends_with("&" + idParam) || got[i].URL.ends_with("?" + idParam))
          << got[i].URL;
    }
    EXPECT_EQ(match::bestCandidate(c.query, got), unrated) << c.query;
  }
}

// Each piece must occur at least once on this one page. "&id=" is not part of "&amp;id=", so
// finding it proves that some links carry a bare ampersand.
TEST(Pagegen, ListPagesMixTheRowShapes) {
  const std::string html = listPage(Site::cpu, 512 * kKiB, 4).html;
  for (const std::string_view piece :
       {"&amp;id=", "&id=", "href='", "\n  <td>\n", "class=\"odd\"", "<td>NA</td>",
        "<td>&nbsp;</td>", "<td></td>", " &amp; ", "/cpu_lookup.php?", "https://www."}) {
    EXPECT_NE(html.find(piece), std::string::npos) << piece;
  }
}

TEST(Pagegen, TheDetailParserPutsTheGeneratedFiguresFirst) {
  for (const Site site : {Site::cpu, Site::gpu}) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      const DetailPage page = detailPage(site, 128 * kKiB, seed);
      const scrape::Detail got = scrape::parsePassMarkDetail(page.html);
      EXPECT_EQ(got.name, page.name) << "seed " << seed;
      // Strictly more figures than the leading ones must be read, which also keeps the range
      // copied below inside got.stats. The comparison then holds their order as well as their
      // values.
      ASSERT_GT(got.stats.size(), page.leading.size()) << "seed " << seed;
      const StatList head(got.stats.begin(),
                          got.stats.begin() + static_cast<std::ptrdiff_t>(page.leading.size()));
      EXPECT_EQ(head, page.leading) << "seed " << seed;
    }
  }
}

TEST(Pagegen, HostilePagesAreNearMissesWithInvalidUtf8) {
  struct Case {
    Hostile kind;
    std::vector<std::string_view> absent;  // closing tags the page never writes
    std::size_t tagEnds = 0;  // the number of '>', the head's three included, when the kind
                              // fixes it; else 0
    bool rows = false;        // the list parser finds rows on it
  };
  // A tagEnds of 4 leaves a single '>' after the head's three, and 5 leaves two. The single-quoted
  // page may hold no double quote anywhere, and it alone must give the list parser rows.
  const std::vector<Case> cases = {
      {Hostile::unclosedRows, {"</tr>"}},
      {Hostile::unclosedScripts, {"</script>", "</style>"}},
      {Hostile::unclosedH1, {"</h1>", "</title>"}},
      {Hostile::hrefRuns, {"</tr>", "</a>"}},
      {Hostile::mixed, {"</tr>", "</script>", "</h1>", "</li>"}},
      {Hostile::trOpenings, {"</"}, 4},
      {Hostile::trOpeningsSpace, {"</"}, 4},
      {Hostile::labelOpenings, {"</tr>", "</b>"}, 5},
      {Hostile::singleQuotedRows, {"\""}, 0, true},
  };
  // A kind added to kHostileKinds fails here until the table gets a row for it.
  ASSERT_EQ(cases.size(), kHostileKinds.size());
  for (const auto& c : cases) {
    const std::string page = hostilePage(c.kind, 512 * kKiB, 6);
    EXPECT_FALSE(text::isValidUtf8(page)) << hostileName(c.kind);
    // Closing tags are sought in a lower-cased copy, so "</TR>" counts as present too; the absent
    // entries must themselves be in lower case.
    const std::string lower = text::toLower(page);
    for (const auto tag : c.absent) {
      EXPECT_EQ(lower.find(tag), std::string::npos) << hostileName(c.kind) << " " << tag;
    }
    if (c.tagEnds != 0) {
      EXPECT_EQ(static_cast<std::size_t>(std::count(page.begin(), page.end(), '>')), c.tagEnds)
          << hostileName(c.kind);
    }
    const auto cpu = detailPathsOf(Site::cpu);
    // This holds both ways: a page marked with rows must yield some, and any other must yield
    // none, read with the CPU site's host and paths.
    EXPECT_EQ(scrape::passmarkCandidates(page, hostOf(Site::cpu), cpu).empty(), !c.rows)
        << hostileName(c.kind);
  }
}

}  // namespace
}  // namespace rigscout::pagegen
