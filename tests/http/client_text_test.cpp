// The fetcher's pure decisions: the anti-bot page test, HTTP/2 status texts, NO_PROXY matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lookup/blocked.h"
#include "lookup/client.h"
#include "text/case.h"
#include "text/space.h"

namespace rigscout::lookup {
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
    blocked += want ? 1 : 0;
  }
  EXPECT_GT(blocked, 5000u);
  EXPECT_LT(blocked, 15000u);
}

TEST(StandardStatusText, CodeAndPhrase) {
  EXPECT_EQ(standardStatusText(404), "404 Not Found");
  EXPECT_EQ(standardStatusText(403), "403 Forbidden");
  EXPECT_EQ(standardStatusText(429), "429 Too Many Requests");
  EXPECT_EQ(standardStatusText(500), "500 Internal Server Error");
  EXPECT_EQ(standardStatusText(451), "451 Unavailable For Legal Reasons");
  // Codes without a standard phrase keep the space.
  EXPECT_EQ(standardStatusText(499), "499 ");
  EXPECT_EQ(standardStatusText(599), "599 ");
  EXPECT_EQ(standardStatusText(306), "306 ");
}

TEST(BypassesProxy, NoProxyList) {
  const struct {
    std::string noProxy, host, port;
    bool direct;
  } cases[] = {
      // Loopback and localhost are always direct, whatever the list says.
      {"", "localhost", "443", true},
      {"", "LocalHost", "443", true},
      {"", "127.0.0.1", "80", true},
      {"", "127.8.9.10", "80", true},
      {"", "::1", "443", true},
      {"", "::ffff:127.0.0.1", "443", true},
      {"", "localhost.example", "443", false},
      {"", "www.example.com", "443", false},
      // A name matches itself and its subdomains, never a longer name that merely ends alike.
      {"example.com", "example.com", "443", true},
      {"example.com", "www.example.com", "443", true},
      {"example.com", "badexample.com", "443", false},
      {"EXAMPLE.com", "www.example.COM", "443", true},
      // A leading dot or "*." matches subdomains only.
      {".example.com", "www.example.com", "443", true},
      {".example.com", "example.com", "443", false},
      {"*.example.com", "a.b.example.com", "443", true},
      {"*.example.com", "example.com", "443", false},
      // Ports narrow an entry.
      {"example.com:8443", "www.example.com", "8443", true},
      {"example.com:8443", "www.example.com", "443", false},
      // Lists: commas, blanks, empty entries.
      {" other.org , ,example.com ", "www.example.com", "443", true},
      {"other.org,another.net", "www.example.com", "443", false},
      // Addresses and ranges.
      {"192.0.2.7", "192.0.2.7", "443", true},
      {"192.0.2.7", "192.0.2.8", "443", false},
      {"192.0.2.7:80", "192.0.2.7", "443", false},
      {"192.0.2.7:443", "192.0.2.7", "443", true},
      {"192.0.2.0/24", "192.0.2.200", "443", true},
      {"192.0.2.0/24", "192.0.3.1", "443", false},
      {"10.0.0.0/8", "10.200.1.1", "80", true},
      {"2001:db8::/32", "2001:db8:1::5", "443", true},
      {"2001:db8::/32", "2001:db9::5", "443", false},
      {"2001:db8::1", "2001:db8::1", "443", true},
      {"[2001:db8::1]:443", "2001:db8::1", "443", true},
      {"[2001:db8::1]:443", "2001:db8::1", "80", false},
      {"192.0.2.0/24", "www.example.com", "443", false},  // ranges hold addresses only
      // "*" alone turns proxying off; inside a name it means nothing.
      {"*", "www.example.com", "443", true},
      {"other.org, *", "www.example.com", "443", true},
      {"*example.com", "www.example.com", "443", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bypassesProxy(c.noProxy, c.host, c.port), c.direct)
        << "NO_PROXY=" << c.noProxy << " host=" << c.host << " port=" << c.port;
  }
}

}  // namespace
}  // namespace rigscout::lookup
