#pragma once
// Test servers on loopback for the fetcher tests: the scriptable HTTP/1.1 server and the proxy
// (tests/loopback/serve.py), nghttpd for HTTP/2, a throwaway CA with its certificates (made by
// tests/loopback/certs.py), and control over the environment variables the client reads.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace rigscout::http::testing {

using rigscout::testsupport::readFile;
using rigscout::testsupport::TempDir;
using rigscout::testsupport::writeFile;

// A server the test started; it is stopped and reaped when this goes away.
class Child {
 public:
  // Starts argv[0] (looked up in PATH) with the test's environment. With readPort, waits for
  // the line "PORT <n>" on the child's standard output, or "SKIP <reason>" from a child that
  // cannot serve what was asked here; otherwise finds the port the child listens on through
  // /proc.
  Child(const std::vector<std::string>& argv, bool readPort);
  int port() const { return port_; }
  // Why the child could not serve (it then has no port); "" when it serves.
  const std::string& skipReason() const { return skip_; }

 private:
  testsupport::Background process_;
  int port_ = 0;
  std::string skip_;
};

// The throwaway PKI, made once per test process by the certificate maker.
struct Certs {
  std::string caFile;       // the test CA
  std::string otherCaFile;  // a CA that signed nothing we serve
  std::string caDir;        // a hashed certificate directory holding only the test CA
  std::string serverCert;   // for 127.0.0.1, localhost, www.rigscout.test, proxy.rigscout.test
  std::string serverKey;
  std::string wrongCert;  // for wrong.rigscout.test only
  std::string wrongKey;
};
const Certs& certs();

// A certificate and its key, signed by the test CA.
struct Leaf {
  std::string cert;
  std::string key;
};
// An RSA certificate for the names of Certs::serverCert: TLS 1.0 and 1.1 can use it with RSA key
// exchange, which signs nothing in the handshake. Made on first use.
const Leaf& rsaServerCert();
// A certificate without subjectAltName for www.rigscout.test, the name only in its Common Name.
// Made on first use.
const Leaf& commonNameOnlyCert();

// The Python HTTP/1.1 server; https with the given certificate and key when both are set, in
// TLS version tlsOnly alone ("1.0" or "1.1") when that is set.
std::unique_ptr<Child> startHttpServer(const std::string& cert = "", const std::string& key = "",
                                       const std::string& tlsOnly = "");
// The proxy; logs request lines to logFile; demands user:pass when auth is set.
std::unique_ptr<Child> startProxy(const std::string& logFile, const std::string& auth = "");
// Where and how the proxy listens: an https proxy with the test certificate when tls is set,
// with the RSA one in TLS version tlsOnly alone when that is set too.
struct ProxyListen {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: a free one
  bool tls = false;
  std::string tlsOnly{};
};
std::unique_ptr<Child> startProxy(const std::string& logFile, const ProxyListen& listen,
                                  const std::string& auth = "");
// A random loopback address (127.x.y.z) on which port is free to listen, so that tests running
// side by side do not meet; "" when this process may not listen on port (a privileged one).
std::string freeLoopbackAddress(int port);
// nghttpd over TLS with the test certificate, serving docroot.
std::unique_ptr<Child> startNghttpd(const std::string& docroot);

// Sets and unsets environment variables and puts the old values back on destruction. It
// starts by unsetting every variable the client reads, so nothing leaks in from outside.
class ScopedEnv {
 public:
  ScopedEnv();
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ScopedEnv& set(const std::string& name, const std::string& value);
  ScopedEnv& unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// "http://127.0.0.1:<port><path>" (https when tls).
std::string local(int port, std::string_view path, bool tls = false);
// Percent-encodes every byte outside the unreserved set, for query values.
std::string pct(std::string_view s);
// n bytes of the pattern the HTTP server's /bytes route sends.
std::string pattern(std::size_t n);
// A port on 127.0.0.1 that nothing listens on (bound, then released).
int closedPort();

}  // namespace rigscout::http::testing
