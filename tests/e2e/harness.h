#pragma once
// Test harness for the end-to-end tests: starts the offline fake PassMark site
// (tests/loopback/serve.py site) on loopback and runs the real rigscout binary against it as a
// subprocess, the way a user behind an HTTPS proxy runs it.

#include <memory>
#include <string>
#include <vector>

#include "testsupport.h"

namespace rigscout::e2e {

inline constexpr const char* kCpuHost = "www.cpubenchmark.net";
inline constexpr const char* kGpuHost = "www.videocardbenchmark.net";

// One request the fake site received inside a tunnel.
struct Request {
  int conn = 0;        // the tunnel (one TLS connection) it came over
  std::string proto;   // "h2" or "http/1.1"
  std::string method;  // "GET"
  std::string host;    // from :authority / Host
  std::string target;  // path with query, as sent
};

// The fake site's request log, parsed.
struct SiteLog {
  std::vector<int> tunnels;          // connection ids of accepted CONNECT tunnels
  std::vector<Request> requests;     // in arrival order
  std::vector<std::string> refused;  // proxy requests that were turned away, as logged

  // "https://host/target" of every request, in order.
  std::vector<std::string> urls() const;
  // How many distinct TLS connections carried the requests.
  std::size_t connectionsUsed() const;
  // True when nothing at all reached the proxy.
  bool empty() const { return tunnels.empty() && requests.empty() && refused.empty(); }
};

struct SiteOptions {
  std::string proto = "h2";  // "h2" (ALPN h2, falling back to http/1.1) or "http1.1"
  // Scenario files under tests/e2e/scenarios, applied in order.
  std::vector<std::string> scenarios = {"site.json"};
  // Extra scenario JSON text applied after the files, e.g. R"({"routes": {...}})".
  std::string overrides;
  // Host names for the site certificate; empty means both PassMark hosts.
  std::string certNames;
  // Keep every byte the clients send (see FakeSite::received).
  bool record = false;
};

using rigscout::testsupport::TempDir;

// The running fake site; stopped on destruction. Throws std::runtime_error when it cannot start.
class FakeSite {
 public:
  explicit FakeSite(SiteOptions opts = {});
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  int port() const { return port_; }
  std::string proxyURL() const;  // http://127.0.0.1:PORT
  std::string caFile() const;    // the CA bundle that trusts the site's certificate
  SiteLog log() const;
  // Every byte the clients sent to the proxy port, in arrival order (with SiteOptions::record).
  std::string received() const;
  // The environment for a rigscout run through this site: HTTPS_PROXY and SSL_CERT_FILE only
  // (plus sanitizer settings when the test itself has any).
  std::vector<std::string> env() const;

 private:
  TempDir dir_;
  std::unique_ptr<testsupport::Background> process_;
  int port_ = 0;
};

// Makes a CA and site certificate in `dir` that the fake site does not use; returns the CA
// bundle path.
std::string makeForeignCA(const std::string& dir);

using testsupport::RunResult;

// Runs RIGSCOUT_BINARY with `args` and exactly the environment `env` ("NAME=value" entries),
// its standard descriptors set up as `streams` says. A run that outlives `killAfterSeconds` is
// killed (status 128 + SIGKILL).
RunResult runRigscout(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      double killAfterSeconds = 60, testsupport::Streams streams = {});

}  // namespace rigscout::e2e
