#pragma once
// Proxy choice from the environment: the variables (HTTPS_PROXY, HTTP_PROXY, NO_PROXY, their
// lower-case forms and REQUEST_METHOD), the parsing of a proxy value, the proxy for one hop, and
// the scrubbing of a proxy's credentials from error texts. and NO_PROXY matching, with
// addresses and CIDR ranges.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"

namespace rigscout::http {

struct Proxy {
  std::string url;    // as handed to curl: scheme://[user[:password]@]host:port
  std::string shown;  // scheme://host:port, safe for error texts
  std::string raw;    // the variable's value
  // The user information as written and as encoded in url; never shown.
  std::vector<std::string> secrets;
  Expected<void> usable;  // why the value cannot be used, when it cannot
};

// The proxy a variable's value names; nullopt for an empty value. A value that cannot be used
// gives a Proxy whose `usable` says why (its secrets are still scrubbed from error texts). The user
// information ends at the last "@" before the host, so a password may hold a raw "@". Without a
// port an http proxy is on port 80 and an https proxy on 443.
std::optional<Proxy> parseProxy(const std::string& raw);

// What the client takes from the environment about proxies, once.
struct ProxySettings {
  std::optional<Proxy> httpsProxy;
  std::optional<Proxy> httpProxy;
  std::string noProxy;
  bool cgi = false;

  static ProxySettings fromEnvironment();

  // The proxy for one hop ("" to go direct), or why the hop must not be sent. host is
  // lower-case, without the brackets of an IPv6 literal.
  Expected<std::string> proxyFor(const std::string& scheme, const std::string& host,
                                 const std::string& port) const;

  // text with every spelling of a proxy's credentials taken out.
  std::string scrub(std::string text) const;
};

// True when a request to host (a name or an address, IPv6 without brackets) on port goes
// direct under the NO_PROXY list noProxy. localhost and loopback addresses always do.
bool bypassesProxy(std::string_view noProxy, std::string_view host, std::string_view port);

}  // namespace rigscout::http
