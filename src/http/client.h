#pragma once
// The page fetcher: one GET per call over libcurl, with the program's own request headers,
// redirects followed here (not by libcurl), gzip decoded here, a 10 MiB body cap, the status and
// anti-bot checks, and the two time limits of a run.
//
// The client reads its environment (HTTPS_PROXY, HTTP_PROXY, NO_PROXY and their lower-case
// forms, REQUEST_METHOD, SSL_CERT_FILE, SSL_CERT_DIR) once, when its first request starts, and
// keeps one connection pool for its whole life. curl_global_init must have been called before the
// first Client is made.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/fetcher.h"
#include "text/error.h"

namespace rigscout::lookup {

// At most this many bytes of a response body are read, counted after gzip decoding.
inline constexpr std::size_t kBodyCap = 10'485'760;

struct ClientOptions {
  // Bounds one get from sending its request to the last body byte, every redirect included. It
  // is armed only for a get that starts more than this long before the overall deadline.
  std::chrono::milliseconds perRequest{15000};
  // Bounds each TLS handshake.
  std::chrono::milliseconds tlsHandshake{10000};
  // Fixed "host:port:address" entries consulted before name lookup (curl's --resolve form).
  // The program leaves this empty; tests use it to reach loopback servers under other names.
  std::vector<std::string> resolve;
  // Told, while a get waits for the network, what it waits for: the host (with the port when
  // the address names one) and the path of the request in flight, at least every
  // kWaitReportEvery while the wait lasts. Unset, the wait is the same without it.
  std::function<void(std::string_view page)> onWait;
};

inline constexpr std::chrono::milliseconds kWaitReportEvery{250};

class Client final : public Fetcher {
 public:
  explicit Client(ClientOptions options = {});
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Client(Client&&) = delete;
  Client& operator=(Client&&) = delete;

  // The page at rawURL, or an error in one of these forms:
  //   parse "<rawURL>": <reason>            rawURL is not a URL; nothing was sent
  //   Get "<hop>": <cause>                  the request of one hop failed before its headers
  //   <cause>                               the final body could not be read
  //   <rawURL> returned <status text>       status 400 or more
  //   <rawURL> returned an anti-bot/challenge page; ...
  Expected<std::string> get(const Deadline& ctx, std::string_view rawURL) override;
  Expected<std::string> getWatched(const Deadline& ctx, std::string_view rawURL,
                                   BodyWatcher& watcher) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// True when body looks like a bot-protection or challenge page rather than the page asked for.
bool isBlocked(std::string_view body);

// "<code> <reason phrase>" with the standard phrase for code, or "<code> " when it has none.
// HTTP/2 and HTTP/3 carry no phrase, so their status texts are made this way.
std::string standardStatusText(long code);

// True when a request to host (a name or an address, IPv6 without brackets) on port goes
// direct under the NO_PROXY list noProxy. localhost and loopback addresses always do.
bool bypassesProxy(std::string_view noProxy, std::string_view host, std::string_view port);

}  // namespace rigscout::lookup
