// The lookup strategy against a scripted fetcher: which pages are asked for, in which order,
// and what the lookup makes of the answers. No sockets.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lookup/strategy.h"
#include "match/rank.h"
#include "pagegen/list_pages.h"
#include "scrape/list.h"
#include "scrape/testing/candidates.h"

namespace rigscout::lookup {
namespace {

// Answers each address from a table; an address not in it fails like a network error.
class ScriptedFetcher : public Fetcher {
 public:
  // The values are Expected, so a test can script an error for an address as well as a page.
  std::map<std::string, Expected<std::string>> pages;
  std::vector<std::string> asked;

  Expected<std::string> get(const Deadline& /*ctx*/, std::string_view rawURL) override {
    // Noted before the table is searched, so addresses that fail show up in asked too, in the
    // order of the requests.
    asked.emplace_back(rawURL);
    const auto it = pages.find(std::string(rawURL));
    if (it == pages.end()) return fail("Get \"" + std::string(rawURL) + "\": connection refused");
    return it->second;
  }

  // Set: getWatched says twice that it waits for the network before it answers, and notes
  // whether the watcher of each page expects a long body.
  bool waits = false;
  // Filled only while waits is set, with one entry for each getWatched call; plain get calls leave
  // no trace here.
  std::vector<bool> longBodies;

  Expected<std::string> getWatched(const Deadline& ctx, std::string_view rawURL,
                                   BodyWatcher& watcher) override {
    if (waits) {
      longBodies.push_back(watcher.longBody());
      // Called twice because a real transfer may wait more than once, and the watcher has to cope
      // with repeated calls before the body is there.
      watcher.waiting();
      watcher.waiting();
    }
    return get(ctx, rawURL);
  }
};

constexpr std::string_view kCpuList = "https://www.cpubenchmark.net/cpu-list/all";
constexpr std::string_view kGpuList = "https://www.videocardbenchmark.net/gpu_list.php";

// Builds one table row with the cells in the order name, score, rank, value, price. Nothing is
// escaped, so callers write "&amp;" in the link themselves. An argument left out still gives an
// empty cell, which keeps the later columns in place.
std::string row(std::string_view href, std::string_view name, std::string_view score,
                std::string_view rank = "", std::string_view value = "",
                std::string_view price = "") {
  return "<tr><td><a href=\"" + std::string(href) + "\">" + std::string(name) + "</a></td><td>" +
         std::string(score) + "</td><td>" + std::string(rank) + "</td><td>" + std::string(value) +
         "</td><td>" + std::string(price) + "</td></tr>\n";
}

// The mark stands after a second label, yet the tests expect it under "Average CPU Mark". An empty
// mark makes a page that has a name but no figures.
std::string detailPage(std::string_view h1, std::string_view mark) {
  return "<html><h1>" + std::string(h1) +
         "</h1><div>Average CPU Mark</div><div>Multithread Rating</div><div>" + std::string(mark) +
         "</div></html>";
}

const Deadline kCtx{std::chrono::seconds(20)};

// The lookup reads a list row by row and makes a candidate only of a row that becomes the best
// so far; ranking the whole list of candidates must choose the same one.
TEST(BestListCandidate, AgreesWithRankingTheWholeList) {
  // A mix of full names, parts of names, and queries with little or nothing to match, such as
  // "zzz" and "-", so that the case without a winner is compared as well.
  const std::vector<std::string> queries = {
      "Ryzen 3600x", "Radeon RX 6650 XT", "intel a", "i7", "zzz", "-", "AMD Ryzen 5 3600X"};
  const auto check = [&](const std::string& page, std::string_view kind) {
    const Site site = siteFor(kind);
    const auto candidates = scrape::passmarkCandidates(page, site.baseHost, site.detailPaths);
    for (const std::string& q : queries) {
      // ASSERT_EQ returns from this lambda only: a mismatch ends the queries for one page, and the
      // following pages are still checked.
      ASSERT_EQ(bestListCandidate(page, site, q), match::bestCandidate(q, candidates))
          << kind << " query " << q;
    }
  };
  // The size argument grows with the seed, from 23000 to 80000, so each round checks a different
  // page for each kind.
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    check(pagegen::listPage(pagegen::Site::cpu, 20000 + 3000 * seed, seed).html, "cpu");
    check(pagegen::listPage(pagegen::Site::gpu, 20000 + 3000 * seed, seed).html, "gpu");
  }
  // Repeated rows, up to letter case, before and after the row that wins; rows whose name
  // comes from the link; figures that clean to nothing.
  const std::string repeats = row("/cpu.php?cpu=Intel+A&amp;id=1", "Intel A", "1") +
                              row("/CPU.php?cpu=Intel+A&amp;id=1", "INTEL a", "2") +
                              row("/cpu.php?cpu=Intel+A&amp;id=2", "intel A", "3", "&nbsp;") +
                              row("/cpu.php?cpu=AMD+Ryzen+5+3600X&amp;id=42", "<img src=x>", "") +
                              row("/cpu.php?cpu=AMD+Ryzen+5+3600X&amp;id=42", "AMD Ryzen 5 3600X",
                                  "17,762", "5", "7.1", "$1") +
                              row("/cpu.php?cpu=Intel+A&amp;id=1", "Intel A", "4");
  check(repeats, "cpu");
  // A page without rows: both ways have to agree on the outcome here too.
  check("", "cpu");
}

TEST(Strategy, EscapesTheQueryForTheDirectPage) {
  EXPECT_EQ(directURL("Ryzen 5 3600X"), "https://www.cpubenchmark.net/cpu.php?cpu=Ryzen+5+3600X");
  // A space becomes "+", so a real plus sign has to become "%2B". The accented letter is two bytes
  // in UTF-8 and gives two escapes, "%C3%A9", while "~", "-", "." and "_" stay as they are.
  EXPECT_EQ(
      directURL("A10+ R9/290 caf\xC3\xA9 ~a-b.c_d&e=f%"),
      "https://www.cpubenchmark.net/cpu.php?cpu=A10%2B+R9%2F290+caf%C3%A9+~a-b.c_d%26e%3Df%25");
}

TEST(Strategy, CpuDirectPageIsOneFetch) {
  ScriptedFetcher f;
  const std::string direct = "https://www.cpubenchmark.net/cpu.php?cpu=Ryzen+3600x";
  f.pages.emplace(direct, detailPage("AMD Ryzen 5 3600X", "17,762"));
  const auto r = passmark(f, kCtx, "cpu", "Ryzen 3600x");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, (Result{"cpu", "AMD Ryzen 5 3600X", direct, {{"Average CPU Mark", "17,762"}}}));
  // The list is not in the table and is not asked for either: a direct page with a name and
  // figures settles the lookup.
  EXPECT_EQ(f.asked, std::vector<std::string>{direct});
}

TEST(Strategy, UnusableDirectPagesFallBackToTheListSilently) {
  const std::string direct = "https://www.cpubenchmark.net/cpu.php?cpu=Ryzen+3600x";
  // Three ways for the direct page to be of no use: the fetch fails, the figures are missing, or
  // the name is. None of them may surface as an error of the lookup.
  const std::vector<Expected<std::string>> directAnswers = {
      fail("https://x returned 404 Not Found"),
      detailPage("AMD Ryzen 5 3600X", ""),                         // a name, no figures
      "<div>Average CPU Mark</div><div>Rating</div><div>1</div>",  // figures, no name
  };
  for (const auto& answer : directAnswers) {
    ScriptedFetcher f;
    f.pages.emplace(direct, answer);
    // This row has a score, so the answer is built from the list alone and no detail page follows.
    // The empty value and price cells add no entries to the stats, and "&amp;" in the link comes
    // out as "&" in the address.
    f.pages.emplace(kCpuList, row("/cpu.php?cpu=AMD+Ryzen+5+3600X&amp;id=3481", "AMD Ryzen 5 3600X",
                                  "17,762", "123"));
    const auto r = passmark(f, kCtx, "cpu", "Ryzen 3600x");
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r, (Result{"cpu",
                          "AMD Ryzen 5 3600X",
                          "https://www.cpubenchmark.net/cpu.php?cpu=AMD+Ryzen+5+3600X&id=3481",
                          {{"PassMark Score", "17,762"}, {"Rank", "123"}}}));
    EXPECT_EQ(f.asked, (std::vector<std::string>{direct, std::string(kCpuList)}));
  }
}

TEST(Strategy, GpuGoesToTheListFirstAndThenTheDetailPage) {
  ScriptedFetcher f;
  const std::string detail =
      "https://www.videocardbenchmark.net/video_lookup.php?gpu=Radeon+RX+6650+XT&id=4527";
  // The winning row has no score, which makes the detail page necessary. Its link has no leading
  // slash and must still resolve against the site's host. The query "rx6650xt" has to find "Radeon
  // RX 6650 XT" in spite of the spaces.
  f.pages.emplace(kGpuList, row("/gpu.php?gpu=Radeon+RX+6600&amp;id=1", "Radeon RX 6600", "1") +
                                row("video_lookup.php?gpu=Radeon+RX+6650+XT&amp;id=4527",
                                    "Radeon RX 6650 XT", ""));
  f.pages.emplace(detail,
                  "<title>x</title><table><tr><th>Max Memory Size</th><td>8192 MB</td></tr>");
  const auto r = passmark(f, kCtx, "gpu", "rx6650xt");
  ASSERT_TRUE(r) << r.error().text;
  // The page's title gives the name; the reported address is the one requested.
  EXPECT_EQ(*r, (Result{"gpu", "x", detail, {{"Max Memory Size", "8192 MB"}}}));
  EXPECT_EQ(f.asked, (std::vector<std::string>{std::string(kGpuList), detail}));
}

// The list is the long body; the detail page's watcher only uses the waits for its parse's
// warm-up, and the lookup's result is the same.
TEST(Strategy, OnlyTheListIsWatchedAsALongBody) {
  const std::string detail = "https://www.cpubenchmark.net/cpu.php?cpu=AMD+Ryzen+5+3600X&id=42";
  const auto lookup = [&](bool waits) {
    ScriptedFetcher f;
    f.waits = waits;
    // The empty score forces the step to the detail page. The direct page is not scripted, so it
    // fails first and the lookup goes on to the list.
    f.pages.emplace(kCpuList,
                    row("/cpu.php?cpu=AMD+Ryzen+5+3600X&amp;id=42", "AMD Ryzen 5 3600X", ""));
    f.pages.emplace(detail, detailPage("AMD Ryzen 5 3600X", "17,762"));
    auto r = passmark(f, kCtx, "cpu", "Ryzen 3600x");
    return std::make_pair(std::move(r), f.longBodies);
  };
  const auto [plain, none] = lookup(false);
  const auto [watched, longBodies] = lookup(true);
  ASSERT_TRUE(watched) << watched.error().text;
  EXPECT_EQ(watched->URL, detail);
  // Compared with the run in which the watcher was never told to wait: the waiting calls must not
  // change the result.
  EXPECT_EQ(*watched, *plain);
  // Three pages are asked for but only two entries appear, since the direct page does not go
  // through getWatched: true is the list, false the detail page.
  EXPECT_EQ(longBodies, (std::vector<bool>{true, false}));
}

TEST(Strategy, DetailPageWithoutNameKeepsTheCandidatesName) {
  ScriptedFetcher f;
  const std::string detail = "https://www.videocardbenchmark.net/gpu.php?gpu=A&id=2";
  f.pages.emplace(kGpuList, row("/gpu.php?gpu=A&amp;id=2", "Arc A770", ""));
  // There is no heading or title here, so the name has to come from the list row. The colon after
  // the label is not part of the stat's name.
  f.pages.emplace(detail, "<strong>Bus Interface:</strong> PCIe 4.0 x16");
  const auto r = passmark(f, kCtx, "gpu", "a770");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->Name, "Arc A770");
  EXPECT_EQ(r->Stats, (StatList{{"Bus Interface", "PCIe 4.0 x16"}}));
}

// Each case gives the scripted pages, the exact error text and the exact sequence of requests, so
// a superfluous fetch fails the test just as a wrong message does.
TEST(Strategy, Errors) {
  struct Case {
    std::string what;
    std::string kind;
    std::string query;
    std::map<std::string, Expected<std::string>> pages;
    std::string want;
    std::vector<std::string> asked;
  };
  const std::string gpuList(kGpuList);
  const std::string gpuDetail = "https://www.videocardbenchmark.net/gpu.php?gpu=A&id=2";
  // Without a score this row cannot answer the lookup by itself, so a query that matches it goes
  // on to gpuDetail.
  const std::string arcRow = row("/gpu.php?gpu=A&amp;id=2", "Arc A770", "");
  // In the cpu case the direct page is left out of the table, and its "connection refused" must
  // not show: the error reported is the missing match. Where nothing matches in the gpu list, the
  // detail page is scripted all the same, so only the list of requests shows that it was left
  // alone.
  const std::vector<Case> cases = {
      {"list fetch fails: the fetch error unchanged",
       "gpu",
       "Arc A770",
       {{gpuList, fail("https://x returned 503 Service Unavailable")}},
       "https://x returned 503 Service Unavailable",
       {gpuList}},
      {"no candidates",
       "cpu",
       "Ryzen \"3600x\"",
       {{std::string(kCpuList), "<html>maintenance</html>"}},
       R"(no PassMark cpu match found for "Ryzen \"3600x\"")",
       {directURL("Ryzen \"3600x\""), std::string(kCpuList)}},
      {"no candidate shares anything with the query: no detail page either",
       "gpu",
       "Ryzen \"3600x\"",
       {{gpuList, arcRow}, {gpuDetail, "<h1>Arc A770</h1>"}},
       R"(no PassMark gpu match found for "Ryzen \"3600x\"")",
       {gpuList}},
      {"detail fetch fails",
       "gpu",
       "Arc A770",
       {{gpuList, arcRow}, {gpuDetail, fail("context deadline exceeded")}},
       "context deadline exceeded",
       {gpuList, gpuDetail}},
      {"detail page without figures",
       "gpu",
       "Arc A770",
       {{gpuList, arcRow}, {gpuDetail, "<h1>Arc A770</h1>"}},
       "PassMark page was fetched but no benchmark stats could be parsed: " + gpuDetail,
       {gpuList, gpuDetail}},
  };
  // An ASSERT here ends the whole test at the first case that succeeds unexpectedly, while a wrong
  // text or request list lets the remaining cases run.
  for (const auto& c : cases) {
    ScriptedFetcher f;
    f.pages = c.pages;
    const auto r = passmark(f, kCtx, c.kind, c.query);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text, c.want) << c.what;
    EXPECT_EQ(f.asked, c.asked) << c.what;
  }
}

}  // namespace
}  // namespace rigscout::lookup
