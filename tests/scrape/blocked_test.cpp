// The anti-bot page test: its rules, and agreement with the plain reading of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scrape/blocked.h"
#include "text/case.h"
#include "text/space.h"

namespace rigscout::scrape {
namespace {
TEST(IsBlocked, Rules) {
  const struct {
    std::string body;
    bool blocked;
  } cases[] = {
      {"<title>Just a moment...</title>", true},
      {"<h1>403 Forbidden</h1>", true},
      {"please ENABLE JAVASCRIPT AND COOKIES to continue", true},
      {"<script src=\"/cdn-cgi/challenge-platform/h/b/orchestrate/CF-CHL/v1\"></script>", true},
      {"Forbidden", true},
      {"\n\t  FORBIDDEN \r\n", true},
      {"\u3000forbidden\u00a0", true},  // Unicode white space around the word
      {"Forbidden access", false},
      {"<p>Forbidden</p>", false},
      {"\u200bforbidden", false},  // U+200B is not white space
      {"403  forbidden", false},
      {"just a  moment", false},
      {"", false},
      {"<html><body>AMD Ryzen 5 3600X 17,762</body></html>", false},
      // Unicode simple case mapping: the Kelvin sign lower-cases to k.
      {"Enable JavaScript and Coo\u212Aies", true},
      {"<div id=\"Cf-Chl-widget\">", true},
      {"403 FORB\u0130DDEN", true},  // U+0130 lower-cases to i
      {"FORB\u0130DDEN", true},
      {"\u212A403 forbidden", true},  // the whole-page path
      // Markers across the pieces in which long pages are lower-cased.
      {std::string(65530, 'x') + "Just a Moment", true},
      {std::string(65536, 'x') + "cf-chl", true},
      {std::string(65536 - 3, 'x') + "cf-chl", true},
      {std::string(65536 * 3 - 15, 'x') + "Enable JavaScript and Cookies", true},
      {std::string(65536 * 2, 'x') + "cf-ch", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isBlocked(c.body), c.blocked) << c.body;
  }
}

// The test as written down: the whole page lower-cased, then each marker looked for.
bool plainIsBlocked(std::string_view body) {
  const std::string lower = text::toLower(body);
  if (text::trimSpace(lower) == "forbidden") return true;
  constexpr std::array<std::string_view, 4> markers = {"403 forbidden", "just a moment",
                                                       "enable javascript and cookies", "cf-chl"};
  return std::any_of(markers.begin(), markers.end(),
                     [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

// BlockedTest on `page` arriving in pieces of `piece` bytes, each time with the bytes before
// neededFrom() zeroed, as a fetcher that gives their memory back leaves them.
bool resultWithBytesGivenBack(std::string_view page, std::size_t piece) {
  BlockedTest test;
  std::string arrived(page);
  std::size_t zeroed = 0;
  for (std::size_t at = piece; at < page.size(); at += piece) {
    test.grew(std::string_view(arrived).substr(0, at));
    const std::size_t from = test.neededFrom();
    EXPECT_LE(from, at);
    if (from > zeroed) {
      std::fill(arrived.begin() + static_cast<std::ptrdiff_t>(zeroed),
                arrived.begin() + static_cast<std::ptrdiff_t>(from), '\0');
      zeroed = from;
    }
  }
  return test.result(arrived);
}

TEST(BlockedTest, NeedsOnlyTheBytesFromNeededFromOn) {
  const std::string rows = [] {
    std::string r;
    for (int i = 0; i < 5000; ++i) r += "<tr><td>AMD Ryzen 5 3600X</td><td>17,762</td></tr>\n";
    return r;
  }();
  const struct {
    std::string page;
    bool blocked;
  } cases[] = {
      // The whole-page rule holds after any amount of white space.
      {std::string(200000, ' ') + "Forbidden" + std::string(70000, '\n'), true},
      {std::string(100000, '\n') + "forbidden access" + std::string(100, ' '), false},
      {"\t" + std::string(100000, ' ') + "\u3000FORB\u0130DDEN\u00a0", true},
      // Markers made with a character that lower-cases to an ASCII letter, far into the page.
      {rows + "403 FORB\u0130DDEN", true},
      {rows + "Enable JavaScript and Coo\u212Aies", true},
      {rows + "\u212A" + rows + "Enable JavaScript and Cookies", true},
      {rows + "\u0130" + rows + "enable javascript and coo", false},
      {rows + "Just a Moment" + rows, true},
      {rows + rows, false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(isBlocked(c.page), c.blocked) << c.page.substr(0, 80);
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{4096}, std::size_t{65536}}) {
      EXPECT_EQ(resultWithBytesGivenBack(c.page, piece), c.blocked)
          << piece << " " << c.page.substr(0, 80);
    }
  }
  // A long page frees its first bytes as it arrives.
  BlockedTest test;
  test.grew(rows);
  EXPECT_GT(test.neededFrom(), rows.size() - 100);
}

// Pages built from markers, near misses, their pieces in every letter case, the characters
// that lower-case to ASCII letters and bytes that begin them, at every offset from the ends.
TEST(IsBlocked, AgreesWithLowerCasingTheWholePage) {
  constexpr std::array<std::string_view, 26> pieces = {"403 Forbidden",
                                                       "403 forbidde",
                                                       "3 FORBIDDEN",
                                                       "forb\u0130dden",
                                                       "Just a Moment",
                                                       "just a momen",
                                                       "ju",
                                                       "JA",
                                                       "rb",
                                                       "f-",
                                                       "cF-cHl",
                                                       "cf-ch",
                                                       "Enable JavaScript and Coo\u212Aies",
                                                       "enable javascript and cookie",
                                                       "\u212A",
                                                       "\u0130",
                                                       "\xC4",
                                                       "\xE2\x84",
                                                       "\xE2",
                                                       "x",
                                                       " ",
                                                       "\n",
                                                       "forbidden",
                                                       "FORBIDDEN",
                                                       "\xC3\xA9",
                                                       "<td>12,345</td>"};
  std::uint64_t state = 41;
  const auto below = [&](std::size_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state >> 33) % n);
  };
  std::size_t blocked = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string page(below(3) == 0 ? below(300) : below(40), 'x');
    const std::size_t n = below(6);
    for (std::size_t j = 0; j < n; ++j) {
      page += pieces[below(pieces.size())];
      page += std::string(below(3) == 0 ? below(20) : 0, 'y');
    }
    const bool want = plainIsBlocked(page);
    ASSERT_EQ(isBlocked(page), want) << page;
    // The same test run while the page arrives, in pieces of every size.
    BlockedTest test;
    const std::size_t piece = 1 + below(70);
    for (std::size_t at = piece; at < page.size(); at += piece) {
      test.grew(std::string_view(page).substr(0, at));
    }
    ASSERT_EQ(test.result(page), want) << piece << " " << page;
    ASSERT_EQ(resultWithBytesGivenBack(page, piece), want) << piece << " " << page;
    blocked += want ? 1 : 0;
  }
  EXPECT_GT(blocked, 5000u);
  EXPECT_LT(blocked, 15000u);
}

}  // namespace
}  // namespace rigscout::scrape
