// The client's pure decisions: HTTP/2 status texts, NO_PROXY matching.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "http/proxy.h"
#include "http/status_text.h"

namespace rigscout::http {
namespace {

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
}  // namespace rigscout::http
