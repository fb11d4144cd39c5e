#include "scrape/selected.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/quote.h"

namespace rigscout::scrape {
namespace {

using Strings = std::vector<std::string>;

// A pk item in the shape the sites write it: the handler sits on an element inside the item.
std::string pkItem(const std::string& id, const std::string& spans, const std::string& onclick) {
  return "<li id=\"pk" + id + "\" class=\"selected\"><a onclick=\"" + onclick + "\">" + spans +
         "</a></li>";
}

const std::string kSpans =
    "<span class=\"prdname\">AMD Ryzen 5 3600X</span>"
    "<span class=\"mark-neww\">17,762</span>"
    "<span class=\"count\">73.98</span>"
    "<span class=\"price-neww\">$240.10*</span>";

TEST(PassmarkSelectedStats, ReadsTheHighlightedProduct) {
  const std::string page = "<script>var cpuDetailsId = 3494;</script><ul>" +
                           pkItem("3494", kSpans, "x('17,762', '1,234', '5,678')") + "</ul>";
  EXPECT_EQ(passmarkSelectedStats(page), (StatList{{"Matched Product", "AMD Ryzen 5 3600X"},
                                                   {"PassMark Score", "17,762"},
                                                   {"Value", "73.98"},
                                                   {"Price", "$240.10*"},
                                                   {"Rank", "1,234"},
                                                   {"Samples", "5,678"}}));
}

TEST(PassmarkSelectedStats, IdForms) {
  const std::string items = pkItem("7", "<span class='prdname'>Seven</span>", "") +
                            pkItem("8", "<span class='prdname'>Eight</span>", "");
  struct Case {
    std::string idMarkup;
    std::string want;  // the matched product, empty for none
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"var gpuDetailsId = '7';", "Seven"},
      {"VAR\n\tVideoCardDETAILSID=\"8\"", "Eight"},
      {"{\"cpuDetailsId\" : 8}", "Eight"},
      {"{'videocardDetailsId':'7'}", "Seven"},
      // The variable form wins wherever it stands; without digits it counts as absent.
      {"{\"cpuDetailsId\": 7} var cpuDetailsId = 8;", "Eight"},
      {"var cpuDetailsId = ''; {\"cpuDetailsId\": 7}", "Seven"},
      {"var cpuDetailsId=x; var cpuDetailsId=8", "Eight"},
      // Needs white space after var and a known prefix.
      {"varcpuDetailsId = 7", ""},
      {"var fooDetailsId = 7", ""},
      // All consecutive digits are the id: 78 has no item.
      {"var cpuDetailsId = 78;", ""},
  };
  for (const auto& c : cases) {
    const StatList got = passmarkSelectedStats(c.idMarkup + items);
    const StatList want = c.want.empty() ? StatList{} : StatList{{"Matched Product", c.want}};
    EXPECT_EQ(got, want) << c.idMarkup;
  }
}

TEST(PassmarkSelectedStats, NoIdMeansNoStatsEvenWithItems) {
  EXPECT_TRUE(passmarkSelectedStats(pkItem("1", kSpans, "f(1, 2, 3)") +
                                    "<li id=\"rk1\"><span class=\"count\">9</span></li>")
                  .empty());
  EXPECT_TRUE(passmarkSelectedStats("").empty());
}

TEST(PassmarkSelectedStats, ItemMatching) {
  const std::string id = "var cpuDetailsId = 12;";
  const std::string name = "<span class=\"prdname\">N</span>";
  struct Case {
    std::string item;
    bool found;
  };
  const std::vector<Case> cases = {
      {"<li id=\"pk12\">" + name + "</li>", true},
      {"<LI class=x ID='PK12' data-x=1>" + name + "</LI>", true},
      {"<li id=\"pk123\">" + name + "</li>", false},  // more digits: another product
      {"<li id=\"xpk12\">" + name + "</li>", false},
      {"<liid=\"pk12\">" + name + "</li>", false},  // needs a character after li
      {"<li id=pk12>" + name + "</li>", false},     // the id must be quoted
      // A nested item's closing tag ends the content early.
      {"<li id=\"pk12\"><ul><li>a</li></ul>" + name + "</li>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passmarkSelectedStats(id + c.item).size(), c.found ? 1u : 0u) << c.item;
  }
}

TEST(PassmarkSelectedStats, Spans) {
  const std::string id = "var cpuDetailsId = 5;";
  struct Case {
    std::string spans;
    StatList want;
  };
  const std::vector<Case> cases = {
      // Class words match as part of a longer class list or name.
      {"<span id=a class=\"big prdname x\">A <b>B</b></span>", {{"Matched Product", "A B"}}},
      {"<span data-x class='xmark-newwy'>1</span>", {{"PassMark Score", "1"}}},
      // The first count-like span wins: "discount" contains count.
      {"<span class=\"discount\">10%</span><span class=\"count\">2</span>", {{"Value", "10%"}}},
      // Unquoted class values are not recognised; empty contents add nothing.
      {"<span class=count>2</span>", {}},
      {"<span class=\"count\"> &nbsp; </span>", {}},
      {"<span class=\"price-neww\"><i></i></span>", {}},
      // The order of the result is fixed, whatever the order in the page.
      {"<span class='price-neww'>$1</span><span class='prdname'>P</span>",
       {{"Matched Product", "P"}, {"Price", "$1"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passmarkSelectedStats(id + "<li id='pk5'>" + c.spans + "</li>"), c.want) << c.spans;
  }
}

TEST(PassmarkSelectedStats, RankSamplesAndTheRankItem) {
  const std::string id = "var cpuDetailsId = 9;";
  const std::string score = "<span class=\"mark-neww\">1,234.0</span>";
  const std::string rk = "<li id=\"rk9\"><span class=\"count\">4,321</span></li>";
  struct Case {
    std::string name;
    std::string page;
    StatList want;
  };
  const std::vector<Case> cases = {
      {"score first: rank is the second number",
       pkItem("9", score, "f('1234', '77', '555', '9')"),
       {{"PassMark Score", "1,234.0"}, {"Rank", "77"}, {"Samples", "555"}}},
      {"score not first: rank is the first number",
       pkItem("9", score, "f(77, 555, 1234)"),
       {{"PassMark Score", "1,234.0"}, {"Rank", "77"}, {"Samples", "1234"}}},
      {"no score span: rank is the first number",
       pkItem("9", "", "f(1234, 77, 555)"),
       {{"Rank", "1234"}, {"Samples", "555"}}},
      {"two numbers add neither", pkItem("9", score, "f(1, 2)"), {{"PassMark Score", "1,234.0"}}},
      {"rk score only when the pk item gave none",
       pkItem("9", score, "") + rk,
       {{"PassMark Score", "1,234.0"}}},
      {"rk score after rank and samples",
       pkItem("9", "", "f(1, 2, 3)") + rk,
       {{"Rank", "1"}, {"Samples", "3"}, {"PassMark Score", "4,321"}}},
      {"rk item alone", rk, {{"PassMark Score", "4,321"}}},
      {"rk item of another product", "<li id=\"rk91\"><span class=\"count\">1</span></li>", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passmarkSelectedStats(id + c.page), c.want) << c.name;
  }
}

TEST(OnclickNumbers, NumbersOfTheFirstHandler) {
  struct Case {
    std::string row;
    Strings want;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"<a onclick=\"f()\">", {}},
      {"<a onclick='f(1,2,3)'>", {"1,2,3"}},
      {"<a onclick='f(1, 2, 3)'>", {"1", "2", "3"}},
      {"<a onclick=\"show('12,345.6', \"-7\", 8)\">", {"12,345.6", "-7", "8"}},
      {"<a onclick=\"f('Radeon RX 6650 XT', 12, 3)\">", {"6650", "12", "3"}},
      {"<a onclick=\"f('GT-1030', 1)\">", {"-1030", "1"}},
      // The payload ends at the first ')', even inside a quoted name.
      {"<a onclick=\"f('A (OEM) 5', 6, 7)\">", {}},
      {"<a onclick=\"f('B (4 core)', 6, 7)\">", {"4"}},
      // onclick needs a quote right after the equals sign; the first handler counts.
      {"<a onclick=f(1,2) onclick='g(3)' onclick='h(4)'>", {"3"}},
      {"<a ONCLICK=\"go\n(1234567, 2)\">", {"1234567", "2"}},
      {"<a onclick='f(1,23,4567)'>", {"1,23,4567"}},
      {"<a onclick='f(1234,567)'>", {"1234", "567"}},  // a group has at most three digits
      {"<a onclick='f(12.5.6)'>", {"12.5", "6"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(onclickNumbers(c.row), c.want) << c.row;
  }
}

TEST(SameNumber, TextualAfterNormalising) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"1,234", "1234.0", true},
      {"12.0", "12", true},
      {"12.00", "12", false},
      {"7.0.0", "7", false},
      {" 12 ", "12", true},
      {".0", "", true},
      {"012", "12", false},
      {"1,2,3", "123", true},
      {"", "", true},
      {"\xC2\xA0"
       "5\t",
       "5", true},
      {"5.0 ", "5", true},
      {"5 .0", "5", false},
      {"0", "", false},
      {"1,234.0", "1,234", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameNumber(c.a, c.b), c.same) << text::quote(c.a) << " vs " << text::quote(c.b);
    EXPECT_EQ(sameNumber(c.b, c.a), c.same);
  }
}

TEST(AppendUnique, FirstLabelWinsIgnoringCase) {
  StatList stats;
  appendUnique(stats, {"PassMark Score", "1"});
  appendUnique(stats, {"passmark SCORE", "2"});
  appendUnique(stats, {"Rank", "3"});
  appendUnique(stats, {"RANK", "3"});
  appendUnique(stats, {"\xC3\x89tat", "a"});  // Unicode-aware: É and é are one label
  appendUnique(stats, {"\xC3\xA9tat", "b"});
  appendUnique(stats, {"Value", ""});
  EXPECT_EQ(
      stats,
      (StatList{{"PassMark Score", "1"}, {"Rank", "3"}, {"\xC3\x89tat", "a"}, {"Value", ""}}));
}

}  // namespace
}  // namespace rigscout::scrape
