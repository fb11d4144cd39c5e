// Proxy choice from the environment and NO_PROXY matching (see proxy.h).
#include "http/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "http/ascii.h"
#include "http/environment.h"
#include "http/url.h"
#include "text/quote.h"

namespace rigscout::http {

namespace {

// An IPv4 address is held in its IPv4-mapped IPv6 form, so both spellings compare equal.
struct Ip {
  // Network byte order. An IPv4 address fills bytes 12 to 15, after ten zero bytes and two of
  // 0xFF.
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;
};

// Tries IPv4 first, then IPv6; nullopt means the text is a name. inet_pton needs a terminated
// string, which a string_view does not promise, hence the copy.
std::optional<Ip> parseIp(std::string_view s) {
  const std::string copy(s);
  Ip ip;
  std::array<std::uint8_t, 4> four{};
  if (inet_pton(AF_INET, copy.c_str(), four.data()) == 1) {
    ip.bytes[10] = ip.bytes[11] = 0xFF;
    std::copy(four.begin(), four.end(), ip.bytes.begin() + 12);
    ip.v4 = true;
    return ip;
  }
  if (inet_pton(AF_INET6, copy.c_str(), ip.bytes.data()) == 1) {
    static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    ip.v4 = std::equal(kMapped.begin(), kMapped.end(), ip.bytes.begin());
    return ip;
  }
  return std::nullopt;
}

bool isLoopback(const Ip& ip) {
  if (ip.v4) return ip.bytes[12] == 127;
  static constexpr std::array<std::uint8_t, 16> kOne{0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 1};
  return ip.bytes == kOne;
}

// "a.b.c.d/n" or "v6/n". An IPv4 range holds only IPv4 addresses and the reverse.
bool cidrContains(std::string_view cidr, const Ip& ip) {
  const auto slash = cidr.find('/');
  if (slash == std::string_view::npos) return false;
  const auto net = parseIp(cidr.substr(0, slash));
  const std::string_view bitsText = cidr.substr(slash + 1);
  // At most three digits keeps the number below 1000, so the sum under it cannot overflow.
  if (!net || bitsText.empty() || bitsText.size() > 3) return false;
  int bits = 0;
  for (const char c : bitsText) {
    if (c < '0' || c > '9') return false;
    bits = bits * 10 + (c - '0');
  }
  if (net->v4 != ip.v4 || bits > (net->v4 ? 32 : 128)) return false;
  const int offset = net->v4 ? 96 : 0;
  for (int i = 0; i < bits; ++i) {
    const int bit = offset + i;
    const int mask = 0x80 >> (bit % 8);
    if ((net->bytes[bit / 8] & mask) != (ip.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

// "host:port" or "[v6]:port" split in two; nullopt without exactly one port separator.
std::optional<std::pair<std::string_view, std::string_view>> splitHostPort(std::string_view s) {
  if (!s.empty() && s.front() == '[') {
    const auto close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') {
      return std::nullopt;
    }
    // "[::1]:8080" has its bracket at 4 and gives "::1" and "8080".
    return std::pair{s.substr(1, close - 1), s.substr(close + 2)};
  }
  const auto colon = s.find(':');
  // A second colon means a bare IPv6 address such as "fe80::1", which has to stay whole.
  if (colon == std::string_view::npos || s.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{s.substr(0, colon), s.substr(colon + 1)};
}

}  // namespace

std::optional<Proxy> parseProxy(const std::string& raw) {
  if (raw.empty()) return std::nullopt;
  Proxy p;
  p.raw = raw;
  std::string scheme = "http";
  std::string rest = raw;
  if (const auto sep = raw.find("://"); sep != std::string::npos) {
    scheme = asciiLower(raw.substr(0, sep));
    rest = raw.substr(sep + 3);
  }
  if (scheme == "socks5") scheme = "socks5h";  // names are resolved by the proxy
  if (scheme != "http" && scheme != "https" && scheme != "socks5h") {
    // Quoted only when it is a scheme at all: a mangled value may hold credentials.
    const bool plain = !scheme.empty() && std::all_of(scheme.begin(), scheme.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
    p.usable = fail(plain ? "proxy address has unsupported scheme " + text::quote(scheme)
                          : std::string("invalid proxy address"));
    return p;
  }

  // The user information runs to the last "@" of the authority. curl's parser would end it at
  // the first, so any "@" inside it is percent-encoded before parsing.
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  // The path or query is set aside so that an "@" in it is not taken for the end of the user
  // information.
  const std::string tail = rest.substr(authority.size());
  std::string userinfo;
  // "user:p@ss@proxy:3128" splits at the last "@": userinfo becomes "user:p%40ss@" and authority
  // "proxy:3128".
  if (const auto at = authority.rfind('@'); at != std::string::npos) {
    userinfo = authority.substr(0, at);
    authority.erase(0, at + 1);
    // Kept before the encoding below, so that scrub also finds the spelling the user wrote.
    if (!userinfo.empty()) p.secrets.push_back(userinfo);
    replaceAll(userinfo, "@", "%40");
    userinfo += '@';
  }
  auto parsed = Url::parse(scheme + "://" + userinfo + authority + tail);
  if (!parsed || parsed->part(CURLUPART_HOST).empty()) {
    p.usable =
        fail("invalid proxy address" + (parsed ? std::string() : ": " + parsed.error().text));
    return p;
  }

  // libcurl's own default would be 1080 for an http proxy.
  std::string port = parsed->part(CURLUPART_PORT);
  if (port.empty()) port = scheme == "https" ? "443" : scheme == "http" ? "80" : "1080";
  std::string host = parsed->part(CURLUPART_HOST);
  // The zone goes back inside the brackets, its "%" encoded as "%25": "[fe80::1]" with zone "eth0"
  // becomes "[fe80::1%25eth0]".
  if (std::string zone = parsed->part(CURLUPART_ZONEID); !zone.empty() && host.ends_with(']')) {
    host.insert(host.size() - 1, "%25" + zone);
  }
  const std::string hostPort = host + ":" + port;
  p.shown = scheme + "://" + hostPort;
  std::string login = parsed->part(CURLUPART_USER);
  if (std::string pass = parsed->part(CURLUPART_PASSWORD); !pass.empty()) login += ":" + pass;
  // The login as it stands in url is a second secret only where it differs from the written one.
  if (!login.empty() && std::find(p.secrets.begin(), p.secrets.end(), login) == p.secrets.end()) {
    p.secrets.push_back(login);
  }
  p.url = scheme + "://" + (login.empty() ? std::string() : login + "@") + hostPort;
  return p;
}

ProxySettings ProxySettings::fromEnvironment() {
  ProxySettings s;
  s.httpsProxy = parseProxy(envAny("HTTPS_PROXY", "https_proxy"));
  s.httpProxy = parseProxy(envAny("HTTP_PROXY", "http_proxy"));
  s.noProxy = envAny("NO_PROXY", "no_proxy");
  s.cgi = !env("REQUEST_METHOD").empty();
  return s;
}

Expected<std::string> ProxySettings::proxyFor(const std::string& scheme, const std::string& host,
                                              const std::string& port) const {
  // Every scheme but "https" takes the HTTP_PROXY value.
  const std::optional<Proxy>& p = scheme == "https" ? httpsProxy : httpProxy;
  if (!p) return std::string();
  if (scheme == "http" && cgi) {
    // Under CGI, HTTP_PROXY can be set by a client's "Proxy:" request header.
    return fail("refusing to use HTTP_PROXY value in CGI environment");
  }
  // Asked before usable, so a bad proxy value does not stop a request that goes direct anyway.
  if (bypassesProxy(noProxy, host, port)) return std::string();
  if (!p->usable) return fail(p->usable.error());
  return p->url;
}

std::string ProxySettings::scrub(std::string text) const {
  for (const auto* p : {&httpsProxy, &httpProxy}) {
    if (!*p || (*p)->secrets.empty()) continue;
    // Whole addresses are replaced first, while they are still intact; taking the secrets out
    // earlier would leave text that no longer matches raw or url.
    replaceAll(text, (*p)->raw, (*p)->shown);
    // url stays empty when parseProxy gave up early, and there is then nothing to search for.
    if (!(*p)->url.empty()) replaceAll(text, (*p)->url, (*p)->shown);
    for (const std::string& secret : (*p)->secrets) {
      // The form with "@" goes first: "user:pw@host" becomes "host", and a login standing alone
      // becomes "***".
      replaceAll(text, secret + "@", "");
      replaceAll(text, secret, "***");
    }
  }
  return text;
}

bool bypassesProxy(std::string_view noProxy, std::string_view host, std::string_view port) {
  const std::string name = asciiLower(trimHeaderValue(host));
  if (name.empty()) return false;
  if (name == "localhost") return true;
  const std::optional<Ip> ip = parseIp(name);
  if (ip && isLoopback(*ip)) return true;

  // The last entry sets pos to size + 1, which ends the loop. An empty list or a trailing comma
  // gives one empty entry, which is skipped.
  for (std::size_t pos = 0; pos <= noProxy.size();) {
    const auto comma = noProxy.find(',', pos);
    const std::string entry = asciiLower(trimHeaderValue(
        noProxy.substr(pos, comma == std::string_view::npos ? comma : comma - pos)));
    pos = comma == std::string_view::npos ? noProxy.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (ip && cidrContains(entry, *ip)) return true;
      // An entry with a slash is only ever a range, never tried as a name.
      continue;
    }
    std::string_view entryHost = entry;
    std::string_view entryPort;
    if (auto split = splitHostPort(entry)) {
      if (split->first.empty()) continue;  // malformed: no host
      entryHost = split->first;
      entryPort = split->second;
    }
    const bool portMatches = entryPort.empty() || entryPort == port;
    // Addresses are compared by their bytes, so different spellings of one address match. The
    // entry is not tried as a domain afterwards.
    if (const auto entryIp = parseIp(entryHost)) {
      if (ip && entryIp->bytes == ip->bytes && portMatches) return true;
      continue;
    }
    // "example.com" matches that host and its subdomains; ".example.com" and
    // "*.example.com" match the subdomains only.
    std::string domain(entryHost);
    bool matchesItself = true;
    if (domain.starts_with("*.")) domain.erase(0, 1);
    if (domain.starts_with('.')) {
      matchesItself = false;
    } else {
      domain.insert(0, 1, '.');
    }
    // An entry of "." or "*." is down to a single dot here and names no domain.
    if (domain.size() < 2) continue;
    if ((name.ends_with(domain) || (matchesItself && name == domain.substr(1))) && portMatches) {
      return true;
    }
  }
  return false;
}

}  // namespace rigscout::http
