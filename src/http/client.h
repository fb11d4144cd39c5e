#pragma once
// The page fetcher: one GET per call over libcurl, with the program's own request headers,
// redirects followed here (not by libcurl), gzip decoded here, a 10 MiB body cap, the status and
// anti-bot checks, and the two time limits of a run.
//
// The client reads its environment (HTTPS_PROXY, HTTP_PROXY, NO_PROXY and their lower-case
// forms, REQUEST_METHOD, SSL_CERT_FILE, SSL_CERT_DIR) once, when its first request starts, and
// keeps one connection pool for its whole life. curl_global_init must have been called before the
// first Client is made.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/fetcher.h"
#include "text/error.h"

namespace rigscout::http {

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

// Every environment variable the client reads (above), and the only ones a run keeps.
inline constexpr std::array<const char*, 9> kClientVariables = {
    "HTTPS_PROXY", "https_proxy",    "HTTP_PROXY",    "http_proxy",  "NO_PROXY",
    "no_proxy",    "REQUEST_METHOD", "SSL_CERT_FILE", "SSL_CERT_DIR"};

class Client final : public lookup::Fetcher {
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
  Expected<std::string> get(const lookup::Deadline& ctx, std::string_view rawURL) override;
  Expected<std::string> getWatched(const lookup::Deadline& ctx, std::string_view rawURL,
                                   lookup::BodyWatcher& watcher) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rigscout::http
