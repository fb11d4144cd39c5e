/*
 * Checks how the table rows of a list page become candidates with a name, an absolute link and
 * labelled figures. Most tests build rows with a small helper, pass them to passmarkCandidates
 * with a fixed host and set of detail paths, and compare the result with the wanted values. One
 * test drives the incremental reader over growing prefixes of a single page, then finishes and
 * resets it; the last one checks the trimming of figures alone. The tests share constants only, so
 * their order does not matter.
 */
#include "scrape/list.h"
#include "scrape/testing/candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "text/quote.h"

namespace rigscout::scrape {
namespace {

constexpr std::string_view kHost = "list.test";
constexpr std::array<std::string_view, 2> kCpuPaths = {"/cpu.php", "/cpu_lookup.php"};
// The entry without a slash lets a relative link such as video_lookup.php?gpu=A&id=1 count, since
// paths are matched as written.
constexpr std::array<std::string_view, 4> kGpuPaths = {"/gpu.php", "/gpu_lookup.php",
                                                       "video_lookup.php", "/video_lookup.php"};

// Joins the parts unescaped, so each case chooses between & and &amp; itself, and a double quote
// in href would end the attribute. The final newline lies outside the row, which is why the reader
// test subtracts one from each size.
std::string row(const std::string& href, const std::string& text,
                const std::vector<std::string>& cells = {"1", "2", "3", "4"}) {
  std::string r = "<tr><td><a href=\"" + href + "\">" + text + "</a></td>";
  for (const auto& c : cells) r += "<td>" + c + "</td>";
  return r + "</tr>\n";
}

std::vector<Candidate> cpu(const std::string& body) {
  return passmarkCandidates(body, kHost, kCpuPaths);
}

std::vector<std::string> names(const std::vector<Candidate>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.Name);
  return out;
}

TEST(PassmarkCandidates, ACpuRow) {
  const auto got = cpu("<table>" +
                       row("/cpu.php?cpu=AMD+Ryzen+5+3600X&amp;id=42", "AMD Ryzen 5 3600X",
                           {"17,762", "123", "73.98", "$240.10*"}) +
                       "</table>");
  // An ASSERT, because got[0] below must not be read from an empty vector.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Candidate{"AMD Ryzen 5 3600X",
                               "https://list.test/cpu.php?cpu=AMD+Ryzen+5+3600X&id=42",
                               {{"PassMark Score", "17,762"},
                                {"Rank", "123"},
                                {"Value", "73.98"},
                                {"Price", "$240.10*"}}}));
}

TEST(PassmarkCandidates, NothingToFind) {
  EXPECT_TRUE(cpu("").empty());
  EXPECT_TRUE(cpu("<html><body><p>Access denied</p></body></html>").empty());
  EXPECT_TRUE(cpu("<tr><th>Name</th><th>Mark</th></tr>").empty());
}

TEST(PassmarkCandidates, AbsoluteLinks) {
  struct Case {
    std::string href;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"video_lookup.php?gpu=Radeon+RX+6650+XT&amp;id=7",
       "https://list.test/video_lookup.php?gpu=Radeon+RX+6650+XT&id=7"},
      {"/gpu.php?gpu=A&id=1", "https://list.test/gpu.php?gpu=A&id=1"},
      {"https://elsewhere.test/gpu.php?gpu=A&id=1", "https://elsewhere.test/gpu.php?gpu=A&id=1"},
      {"http://plain.test/gpu.php?gpu=A&id=1", "http://plain.test/gpu.php?gpu=A&id=1"},
      {"//other.test/gpu.php?gpu=A&id=1", "https://list.test//other.test/gpu.php?gpu=A&id=1"},
      {"HTTPS://x.test/gpu.php?gpu=A&id=1", "https://list.test/HTTPS://x.test/gpu.php?gpu=A&id=1"},
      {"httpfoo/video_lookup.php?gpu=A&id=1", "httpfoo/video_lookup.php?gpu=A&id=1"},
  };
  for (const auto& c : cases) {
    const auto got = passmarkCandidates(row(c.href, "N"), kHost, kGpuPaths);
    ASSERT_EQ(got.size(), 1u) << c.href;
    EXPECT_EQ(got[0].URL, c.want);
  }
}

TEST(PassmarkCandidates, WhichLinksMakeARow) {
  struct Case {
    std::string href;
    bool row;
  };
  // The cpu key must come after the question mark and before an id that starts with a digit. The
  // two keys differ: mycpu= is accepted where &myid= is not.
  const std::vector<Case> cases = {
      {"/cpu.php?cpu=A&id=1", true},     {"/cpu_lookup.php?cpu=A&amp;id=1", true},
      {"/CPU.PHP?CPU=A&ID=1", true},     {"/sub/cpu.php?x=1&cpu=A&q=2&id=17&z", true},
      {"/cpu.php?mycpu=A&id=1", true},  // the key may end a longer key
      {"/cpu.php#x?cpu=A&id=1", false},  {"/cpuXphp?cpu=A&id=1", false},  // the dot is literal
      {"/cpu.php?name=A&id=1", false},   {"/cpu.php?cpu=A&id=x", false},
      {"/cpu.php?cpu=A&myid=1", false},  {"/cpu.php?id=1&cpu=A", false},
      {"/cpu.php?cpu=A&amp;id=", false}, {"/gpu.php?gpu=A&id=1", false},  // not a CPU detail path
  };
  for (const auto& c : cases) {
    // The text "N" already supplies a name, so a count of zero means the link was refused, not
    // that the name was missing.
    EXPECT_EQ(cpu(row(c.href, "N")).size(), c.row ? 1u : 0u) << c.href;
  }
}

TEST(PassmarkCandidates, NameFromTheLink) {
  struct Case {
    std::string href;
    std::string want;  // empty: the row is dropped
  };
  // The first cpu value wins if it is not empty, then gpu is tried. With cpu=&cpu=B&gpu=G the
  // first cpu is empty, so the name is G and the B is passed over.
  const std::vector<Case> cases = {
      {"/cpu.php?cpu=AMD+Ryzen%205&amp;id=42", "AMD Ryzen 5"},
      {"/CPU.PHP?CPU=A&ID=1", ""},  // only the lower-case key counts
      {"/cpu.php?gpu=G&amp;cpu=&amp;id=1", "G"},
      {"/cpu.php?cpu=&cpu=B&gpu=G&id=1", "G"},
      {"/cpu.php?xcpu=X&cpu=C&id=1", "C"},
      {"/cpu.php?cpu=%zz&gpu=G&id=1", "G"},  // a pair that fails to decode is ignored
      {"/cpu.php?cpu=A;B&gpu=G&id=1", "G"},  // so is a pair with a semicolon
      {"/cpu.php?cpu=%41%2b&id=1", "A+"},
      {"/cpu.php?cpu=%FF&id=1", "\xFF"},  // used as decoded, not cleaned
      {"/cpu.php?cpu=a=b&id=1", "a=b"},
      {"/cpu.php?cpu=A&id=1#cpu=B", "A"},
      {"/cpu.php?gpu=G&id=1", "G"},
      {"/cpu.php?cpu=++&id=1", "  "},
      // A reference that does not parse loses the fallback.
      {"/cpu%zz.php/cpu.php?cpu=A&id=1", ""},
      {"/cpu.php?cpu=A\t&id=1", ""},
  };
  for (const auto& c : cases) {
    // An image leaves the link without text, which forces the name to come from the href.
    const auto got = cpu(row(c.href, "<img src='logo.png'>"));
    if (c.want.empty()) {
      EXPECT_TRUE(got.empty()) << c.href;
    } else {
      ASSERT_EQ(got.size(), 1u) << c.href;
      EXPECT_EQ(got[0].Name, c.want) << c.href;
    }
  }
}

TEST(PassmarkCandidates, RepeatedRowsAreDropped) {
  // The same name and link up to letter case is one product; another link is another.
  const auto got =
      cpu(row("/cpu.php?cpu=A&id=1", "Intel A") + row("/CPU.php?cpu=A&id=1", "INTEL a") +
          row("/cpu.php?cpu=a&id=1", "Intel A", {"9", "9", "9", "9"}) +
          row("/cpu.php?cpu=A&id=2", "Intel A") + row("/cpu.php?cpu=A&id=1", "Intel B"));
  // Five rows give three: the second and third differ from the first in letter case only. The
  // first one read is kept, so its score stays 1 and not the 9 of the third row.
  ASSERT_EQ(names(got), (std::vector<std::string>{"Intel A", "Intel A", "Intel B"}));
  EXPECT_EQ(got[0].URL, "https://list.test/cpu.php?cpu=A&id=1");
  EXPECT_EQ(got[0].Stats[0].Value, "1");
  EXPECT_EQ(got[1].URL, "https://list.test/cpu.php?cpu=A&id=2");
}

TEST(PassmarkCandidates, Figures) {
  struct Case {
    std::vector<std::string> cells;
    StatList want;
  };
  // A blank cell is dropped but still uses up its label, so "1", "", "3", "" gives a score and a
  // Value, not a score and a Rank. A tag inside a cell reads as a space, hence "$1 *".
  const std::vector<Case> cases = {
      {{"", " \n ", "&nbsp;", "<span></span>"}, {}},
      {{"1", "", "3", ""}, {{"PassMark Score", "1"}, {"Value", "3"}}},
      {{"<b>1,234</b>", " 5 ", "R&amp;D", "$1<sup>*</sup>"},
       {{"PassMark Score", "1,234"}, {"Rank", "5"}, {"Value", "R&D"}, {"Price", "$1 *"}}},
      // More cells: the last figure takes the rest.
      {{"1", "2", "3", "4", "5"},
       {{"PassMark Score", "1"}, {"Rank", "2"}, {"Value", "3"}, {"Price", "4 5"}}},
  };
  for (const auto& c : cases) {
    const auto got = cpu(row("/cpu.php?cpu=A&id=1", "A", c.cells));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Stats, c.want);
  }
}

TEST(PassmarkCandidates, ShortRowRunsIntoTheNext) {
  const auto got = cpu(row("/cpu.php?cpu=A&id=1", "A", {"1", "2", "3"}) +
                       row("/cpu.php?cpu=B&id=2", "B", {"5", "6", "7", "8"}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "A");
  // Four figures are needed, and row A has three cells. The third therefore runs on through the
  // row border to the end of B's link cell, "3 B", and the fourth takes all of B's cells, so B
  // yields no candidate.
  EXPECT_EQ(
      got[0].Stats,
      (StatList{{"PassMark Score", "1"}, {"Rank", "2"}, {"Value", "3 B"}, {"Price", "5 6 7 8"}}));
}

TEST(PassmarkCandidates, MarkupVariants) {
  const std::string page =
      "<TR class='odd'>\n  <TD class=n>\n <A class=x HREF='/cpu.php?cpu=A&id=1' title=t>"
      "<span>Single</span> Quoted</A>\n</TD>\n<TD>1</TD> <td>2</td>\n<td>3</td><td>4</td>\n</tr>"
      "<tr><td><a href=\"/cpu.php?cpu=B&id=2\">B\xFF</a></td><td>\xFE</td><td></td><td></td>"
      "<td></td></tr>";
  const auto got = cpu(page);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Name, "Single Quoted");
  EXPECT_EQ(got[0].URL, "https://list.test/cpu.php?cpu=A&id=1");
  EXPECT_EQ(got[0].Stats.size(), 4u);
  EXPECT_EQ(got[1].Name, "B\xFF");
  EXPECT_EQ(got[1].Stats, (StatList{{"PassMark Score", "\xFE"}}));
}

TEST(PassmarkCandidates, NoDetailPathsMeansAnyPath) {
  const std::string page = row("/anything?gpu=A&id=1", "A") + row("/x.php?name=B&id=2", "B");
  // Without paths the query must still hold a cpu or gpu key, so the link with name=B is refused.
  EXPECT_EQ(names(passmarkCandidates(page, kHost, {})), (std::vector<std::string>{"A"}));
}

TEST(PassmarkCandidates, PathsAreLiteral) {
  constexpr std::array<std::string_view, 1> paths = {"/a+b(c).php"};
  // Unescaped, this path would not match itself: the plus would repeat the a and the parentheses
  // would form a group. The second check catches a plus that alone kept its repeating meaning.
  EXPECT_EQ(passmarkCandidates(row("/a+b(c).php?cpu=A&id=1", "A"), kHost, paths).size(), 1u);
  EXPECT_EQ(passmarkCandidates(row("/aab(c).php?cpu=A&id=1", "A"), kHost, paths).size(), 0u);
}

TEST(ListRowReader, FinishedWithTheBytesUpToTheLastRowRead) {
  // The second row makes no candidate (no name in its text or link), but it is read.
  const std::string first = "<table>" + row("/cpu.php?cpu=A&amp;id=1", "A");
  const std::string second = row("/cpu.php?cpu=&amp;id=2", "");
  const std::string third = row("/cpu.php?cpu=C&amp;id=3", "C");
  const std::string page = first + second + third + "</table>";
  // Where each row's match ends, before its '\n'.
  const std::vector<std::size_t> ends = {0, first.size() - 1, first.size() + second.size() - 1,
                                         first.size() + second.size() + third.size() - 1};
  ListRowReader reader(kCpuPaths);
  std::vector<std::string> seen;
  const auto visit = [&](const ListRow& r) { seen.emplace_back(r.name); };
  std::size_t last = 0;
  for (std::size_t prefix = 0; prefix <= page.size(); ++prefix) {
    // Each call passes the page from its start, not just the new byte, and the same reader carries
    // its progress from one call to the next.
    reader.feed(std::string_view(page).substr(0, prefix), visit);
    const std::size_t finished = reader.finishedWith();
    // The end of the last row read, rising.
    EXPECT_NE(std::find(ends.begin(), ends.end(), finished), ends.end()) << prefix;
    EXPECT_LE(finished, prefix);
    EXPECT_GE(finished, last);
    last = finished;
  }
  // The last row waits for the whole page.
  EXPECT_EQ(last, ends[2]);
  reader.finish(page, visit);
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "C"}));
  reader.reset();
  EXPECT_EQ(reader.finishedWith(), 0U);
}

TEST(CompactStats, TrimsAndDropsEmpties) {
  EXPECT_EQ(compactStats({{"Rank", "  12 "}, {" ", "5"}}), (StatList{{"Rank", "12"}}));
  // The label is split into two literals because A is a hex digit and would otherwise be read as
  // part of \xA0. The no-break space and the ideographic space are trimmed, while the zero-width
  // space counts as content and keeps C.
  EXPECT_EQ(compactStats({{"\xC2\xA0"
                           "A\xE3\x80\x80",
                           "\t1"},
                          {"B", ""},
                          {"C", "\xE2\x80\x8B"}}),
            (StatList{{"A", "1"}, {"C", "\xE2\x80\x8B"}}));
  EXPECT_TRUE(compactStats({}).empty());
}

}  // namespace
}  // namespace rigscout::scrape
