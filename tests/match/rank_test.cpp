#include "match/rank.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "text/case.h"
#include "text/pattern.h"
#include "text/quote.h"
#include "text/space.h"

namespace rigscout::match {
namespace {

// The canonical token form computed step by step with the patterns: lower-case, the one-pass
// replacements, letter-digit and digit-letter splits, other characters to spaces, fields.
std::string normalizeWithPatterns(std::string_view s) {
  static const text::Pattern letterNumberRe("([a-z])([0-9])");
  static const text::Pattern numberLetterRe("([0-9])([a-z])");
  static const text::Pattern nonWordRe("[^a-z0-9]+");
  std::string replaced;
  for (const char c : text::toLower(s)) {
    switch (c) {
      case '+':
        replaced += " plus ";
        break;
      case '-':
      case '_':
      case '(':
      case ')':
      case '/':
        replaced += ' ';
        break;
      default:
        replaced += c;
    }
  }
  const std::string split =
      numberLetterRe.replaceAll(letterNumberRe.replaceAll(replaced, "$1 $2"), "$1 $2");
  return text::collapseSpace(nonWordRe.replaceAll(split, " "));
}

TEST(NormalizeTokens, CanonicalForms) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Ryzen 3600x", "ryzen 3600 x"},
      {"AMD Ryzen 5 3600X", "amd ryzen 5 3600 x"},
      {"Radeon RX 6650 XT", "radeon rx 6650 xt"},
      {"rx6650xt", "rx 6650 xt"},
      {"a1b2", "a 1 b 2"},
      {"A10+", "a 10 plus"},
      {"R9_390X/8GB", "r 9 390 x 8 gb"},
      {"RX 6650 XT (Laptop)", "rx 6650 xt laptop"},
      {"i5 2.50GHz", "i 5 2 50 ghz"},
      {"Radeon\xE2\x84\xA2 RX 6650 XT", "radeon rx 6650 xt"},
      {" - -- ", ""},
      {"()", ""},
      {"", ""},
      // Characters that lower-case to ASCII letters join their token.
      {"\xE2\x84\xAA"
       "B",
       "kb"},  // KELVIN SIGN
      {"\xC4\xB0"
       "7",
       "i 7"},  // LATIN CAPITAL LETTER I WITH DOT ABOVE
      {"Caf\xC3\xA9"
       "9",
       "caf 9"},
      {"x+y", "x plus y"},
      {"1+2", "1 plus 2"},
      {"++", "plus plus"},
      {"Core\xFFi7", "core i 7"},
      {"\xEF\xBC\xA1"
       "1",
       "1"},  // FULLWIDTH A is not ASCII
      {"Tab\tand\xC2\xA0nbsp", "tab and nbsp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeTokens(c.in), c.want) << text::quote(c.in);
    EXPECT_EQ(normalizeWithPatterns(c.in), c.want) << text::quote(c.in);
  }
}

TEST(NormalizeTokens, AgreesWithThePatternStepsOnRandomText) {
  const std::array<std::string_view, 24> pieces = {"a",
                                                   "Z",
                                                   "x",
                                                   "0",
                                                   "9",
                                                   "42",
                                                   "+",
                                                   "-",
                                                   "_",
                                                   "(",
                                                   ")",
                                                   "/",
                                                   " ",
                                                   ".",
                                                   ",",
                                                   "\xC3\xA9",
                                                   "\xE2\x84\xAA",
                                                   "\xC4\xB0",
                                                   "\xFF",
                                                   "\xE2\x84\xA2",
                                                   "\t",
                                                   "\xC2\xA0",
                                                   "GB",
                                                   "rx"};
  std::uint64_t state = 7;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>(state >> 33);
  };
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    const std::size_t n = next() % 10;
    for (std::size_t j = 0; j < n; ++j) s += pieces[next() % pieces.size()];
    ASSERT_EQ(normalizeTokens(s), normalizeWithPatterns(s)) << text::quote(s);
  }
}

TEST(MatchScoreNormalized, Scores) {
  struct Case {
    std::string query;
    std::string name;
    std::int64_t score;
  };
  const std::vector<Case> cases = {
      {"Ryzen 3600x", "AMD Ryzen 5 3600X", 160},
      {"Ryzen 3600x", "AMD Ryzen 5 3600", 109},
      {"Ryzen 3600x", "AMD Ryzen 5 3600XT", 160},
      {"Ryzen 5 3600", "AMD Ryzen 5 3600X", 660},
      {"Ryzen 5 3600", "AMD Ryzen 5 3600", 660},
      {"Radeon RX 6650 XT", "Radeon RX 6650 XT", 1000},
      {"radeon rx-6650xt", "Radeon RX 6650 XT", 1000},
      {"Radeon RX 6650 XT", "AMD Radeon RX 6650 XT", 714},
      {"Radeon RX 6650 XT", "Radeon RX 6650", 162},
      {"Radeon RX 6650 XT", "Radeon RX 6600 XT", 160},
      {"rx6650xt", "Radeon RX 6650 XT", 658},
      {"x x", "x", 102},
      {"a b c d e f g h i j", "a b c d e f g h i j k", 1010},
      {"a b c d e f g h i j", "a b c d e f g h i j", 1000},
      {"Ryzen", "(TM)", 0},
      {"Ryzen", "(-)", 0},  // an empty canonical name scores nothing
      {"!!", "Anything", 0},
      {"Ryzen", "", 0},
      {"zzz", "AMD Ryzen", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchScoreNormalized(normalizeTokens(c.query), c.name), c.score)
        << c.query << " / " << c.name;
  }
  EXPECT_EQ(matchScoreNormalized("", "x"), 0);
}

std::vector<Candidate> named(const std::vector<std::string>& names) {
  std::vector<Candidate> out;
  for (const auto& n : names) out.push_back(Candidate{n, "https://h.test/" + n, {}});
  return out;
}

TEST(BestCandidate, HighestScoreEarliestOnTies) {
  struct Case {
    std::string query;
    std::vector<std::string> names;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Ryzen 5 3600", {"AMD Ryzen 5 3600X", "AMD Ryzen 5 3600"}, "AMD Ryzen 5 3600X"},
      {"Ryzen 5 3600", {"AMD Ryzen 5 3600", "AMD Ryzen 5 3600X"}, "AMD Ryzen 5 3600"},
      {"Ryzen 3600x",
       {"AMD Ryzen 5 3600", "AMD Ryzen 5 3600XT", "AMD Ryzen 5 3600X"},
       "AMD Ryzen 5 3600XT"},
      {"Radeon RX 6650 XT",
       {"Radeon RX 6600 XT", "AMD Radeon RX 6650 XT", "Radeon RX 6650 XT"},
       "Radeon RX 6650 XT"},
      {"a b c d e f g h i j",
       {"a b c d e f g h i j", "a b c d e f g h i j k"},
       "a b c d e f g h i j k"},
      // Nothing above zero: the first candidate.
      {"zzz", {"AMD Ryzen", "Intel Core"}, "AMD Ryzen"},
      {"--", {"AMD Ryzen", "Intel Core"}, "AMD Ryzen"},
      {"core", {"(TM)", "Intel Core"}, "Intel Core"},
      {"u", {"( )", "+", "--"}, "+"},  // "plus" holds the u; the empty names score nothing
  };
  for (const auto& c : cases) {
    const auto list = named(c.names);
    const auto got = bestCandidate(c.query, list);
    ASSERT_TRUE(got.has_value()) << c.query;
    EXPECT_EQ(got->Name, c.want) << c.query;
  }
}

TEST(BestCandidate, ReturnsTheWholeCandidate) {
  std::vector<Candidate> list = named({"A", "B"});
  list[1].Stats = {{"Rank", "1"}};
  const auto got = bestCandidate("b", list);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, list[1]);
}

TEST(BestCandidate, EmptyListIsNoMatch) { EXPECT_FALSE(bestCandidate("Ryzen", {}).has_value()); }

}  // namespace
}  // namespace rigscout::match
