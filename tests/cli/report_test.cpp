/*
 * Checks the text renderResult makes from a Result held in memory, with no process or network
 * involved. Each row pairs a Result with the complete expected report, so a change in spacing,
 * line order or line ends fails the comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/report.h"

namespace rigscout::cli {
namespace {

TEST(Report, RendersByteForByte) {
  struct Case {
    std::string what;
    Result result;
    std::string want;
  };
  // Values start two columns after the longest label and its colon: "PassMark Score:" takes 15, so
  // values begin after 17 and "Rank:" gets 12 spaces. Each control character becomes one ?, which
  // counts in that width. The blank line stays even without a URL or stats. The literal is split
  // before "e" because a hex escape would otherwise take that letter as another digit.
  const std::vector<Case> cases = {
      {"two labels align on the longest",
       {"cpu",
        "AMD Ryzen 5 3600X",
        "https://www.cpubenchmark.net/cpu.php?cpu=AMD+Ryzen+5+3600X&id=3481",
        {{"PassMark Score", "17,762"}, {"Rank", "123"}}},
       "PassMark CPU: AMD Ryzen 5 3600X\n"
       "URL: https://www.cpubenchmark.net/cpu.php?cpu=AMD+Ryzen+5+3600X&id=3481\n"
       "\n"
       "PassMark Score:  17,762\n"
       "Rank:            123\n"},
      {"no URL line when the URL is empty, no stats",
       {"gpu", "Radeon RX 6650 XT", "", {}},
       "PassMark GPU: Radeon RX 6650 XT\n\n"},
      {"a single stat gets no fill",
       {"gpu", "X", "u", {{"Price", "$240.10* (a, b)"}}},
       "PassMark GPU: X\nURL: u\n\nPrice:  $240.10* (a, b)\n"},
      {"equal longest labels get no fill",
       {"cpu", "X", "u", {{"Value", "1"}, {"Price", "2"}, {"Rank", "3"}}},
       "PassMark CPU: X\nURL: u\n\nValue:  1\nPrice:  2\nRank:   3\n"},
      // "Größe:" is 8 bytes but 6 characters: the field is 8 characters wide, so both labels get
      // two fill spaces and the values line up.
      {"fill counted in characters, width in bytes",
       {"cpu", "X", "u", {{"Gr\xC3\xB6\xC3\x9F" "e", "1"}, {"Cores", "6"}}},
       "PassMark CPU: X\nURL: u\n\nGr\xC3\xB6\xC3\x9F" "e:    1\nCores:    6\n"},
      {"control characters from the page are shown as ?",
       {"cpu", "Evil\x1b[2J", "https://x/\r", {{"La\x1b[31mbel", "v\x1b[0m\n"}, {"Rank", "1"}}},
       "PassMark CPU: Evil?[2J\nURL: https://x/?\n\nLa?[31mbel:  v?[0m?\nRank:        1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(renderResult(c.result), c.want) << c.what;
}

}  // namespace
}  // namespace rigscout::cli
