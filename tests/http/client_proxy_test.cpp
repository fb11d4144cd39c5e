// The fetcher's proxies from the environment, against the CONNECT proxy on loopback. Test hosts
// are named www.rigscout.test: through the proxy the name is never resolved here (the proxy
// maps it to loopback), and direct requests resolve it through ClientOptions::resolve.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "http/client.h"
#include "net_harness.h"

namespace rigscout::http {
namespace {

using lookup::Deadline;

using namespace std::chrono_literals;
using testing::certs;
using testing::local;

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    https_ = testing::startHttpServer(certs().serverCert, certs().serverKey);
    http_ = testing::startHttpServer();
    proxy_ = testing::startProxy(log_.file("proxy.log"));
    env_.set("SSL_CERT_FILE", certs().caFile);
  }

  // The test servers under the test name.
  std::string named(std::string_view path, bool tls = true) const {
    return std::string(tls ? "https" : "http") +
           "://www.rigscout.test:" + std::to_string(tls ? https_->port() : http_->port()) +
           std::string(path);
  }
  std::string proxyAddress() const { return "127.0.0.1:" + std::to_string(proxy_->port()); }
  std::string proxyLog() const { return testing::readFile(log_.file("proxy.log")); }

  // A client that can also reach the test name directly.
  ClientOptions direct() const {
    ClientOptions o;
    o.resolve = {"www.rigscout.test:" + std::to_string(https_->port()) + ":127.0.0.1",
                 "www.rigscout.test:" + std::to_string(http_->port()) + ":127.0.0.1"};
    return o;
  }

  Expected<std::string> fetch(const std::string& url, ClientOptions options = {}) {
    Client client(std::move(options));
    return client.get(Deadline(20s), url);
  }

  testing::ScopedEnv env_;
  testing::TempDir log_;
  std::unique_ptr<testing::Child> https_;
  std::unique_ptr<testing::Child> http_;
  std::unique_ptr<testing::Child> proxy_;
};

TEST_F(ProxyTest, HttpsIsTunnelledThroughAProxyGivenWithoutScheme) {
  env_.set("HTTPS_PROXY", proxyAddress());
  auto got = fetch(named("/echo"));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_TRUE(got->starts_with("GET /echo HTTP/1.1\r\nHost: www.rigscout.test:")) << *got;
  EXPECT_EQ(proxyLog(),
            "CONNECT www.rigscout.test:" + std::to_string(https_->port()) + " HTTP/1.1\n");
}

TEST_F(ProxyTest, LowerCaseVariableServesWhenTheUpperCaseOneIsEmpty) {
  env_.set("HTTPS_PROXY", "").set("https_proxy", "http://" + proxyAddress());
  auto got = fetch(named("/echo"));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_NE(proxyLog().find("CONNECT www.rigscout.test:"), std::string::npos);
}

TEST_F(ProxyTest, PlainHttpGoesThroughHttpProxy) {
  env_.set("HTTP_PROXY", "http://" + proxyAddress());
  auto got = fetch(named("/echo", false));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(proxyLog(), "GET " + named("/echo", false) + " HTTP/1.1\n");
  // The program's headers in order, nothing of libcurl's proxy extras.
  EXPECT_EQ(got->find("Proxy-Connection"), std::string::npos) << *got;
  EXPECT_NE(got->find("\r\nUser-Agent: Mozilla/5.0"), std::string::npos) << *got;
}

TEST_F(ProxyTest, CredentialsInALocationReachNeitherTheProxyNorTheSite) {
  env_.set("HTTP_PROXY", "http://" + proxyAddress()).set("HTTPS_PROXY", proxyAddress());
  const auto secretEcho = [this](bool tls) {
    std::string u = named("/echo", tls);
    return u.insert(u.find("://") + 3, "user:secret@");
  };
  // The proxy relays what it is sent, so /echo shows what reached the proxy too.
  for (const bool tls : {false, true}) {
    const std::string first = named("/to?code=302&loc=" + testing::pct(secretEcho(tls)), tls);
    auto got = fetch(first);
    ASSERT_TRUE(got) << first << ": " << got.error().text;
    const std::string target = tls ? "/echo" : named("/echo", false);
    EXPECT_TRUE(got->starts_with("GET " + target + " HTTP/1.1\r\n")) << *got;
    EXPECT_EQ(got->find("Authorization"), std::string::npos) << *got;
  }
  // The proxy logs the first request of each connection and any Proxy-Authorization: none.
  EXPECT_EQ(proxyLog(),
            "GET " + named("/to?code=302&loc=" + testing::pct(secretEcho(false)), false) +
                " HTTP/1.1\nCONNECT www.rigscout.test:" + std::to_string(https_->port()) +
                " HTTP/1.1\n");
}

TEST_F(ProxyTest, LocationWithoutAHostOpensNoTunnel) {
  // One or three slashes after the scheme: a path segment is no host to tunnel to.
  env_.set("HTTPS_PROXY", proxyAddress());
  for (const std::string loc : {"https:/final3/x", "https:///final3/x"}) {
    const std::string first = named("/to?code=302&loc=" + testing::pct(loc));
    auto got = fetch(first);
    ASSERT_FALSE(got) << loc;
    EXPECT_EQ(got.error().text, "Get \"" + first + "\": failed to parse Location header \"" + loc +
                                    "\": No host part in the URL");
  }
  // Each fetch tunnelled to the first address only.
  const std::string tunnel =
      "CONNECT www.rigscout.test:" + std::to_string(https_->port()) + " HTTP/1.1\n";
  EXPECT_EQ(proxyLog(), tunnel + tunnel);
}

TEST_F(ProxyTest, NoProxyNamesGoDirect) {
  const std::string port = std::to_string(https_->port());
  const std::string lists[] = {"rigscout.test", ".rigscout.test", "www.rigscout.test:" + port, "*",
                               "other.test, www.rigscout.test"};
  for (const std::string& noProxy : lists) {
    testing::ScopedEnv scoped;
    scoped.set("SSL_CERT_FILE", certs().caFile)
        .set("HTTPS_PROXY", proxyAddress())
        .set("NO_PROXY", noProxy);
    auto got = fetch(named("/echo"), direct());
    ASSERT_TRUE(got) << noProxy << ": " << got.error().text;
  }
  {
    testing::ScopedEnv scoped;
    scoped.set("SSL_CERT_FILE", certs().caFile)
        .set("HTTPS_PROXY", proxyAddress())
        .set("no_proxy", "www.rigscout.test");
    auto got = fetch(named("/echo"), direct());
    ASSERT_TRUE(got) << got.error().text;
  }
  EXPECT_EQ(proxyLog(), "");

  // An entry for another port does not exempt the host.
  env_.set("HTTPS_PROXY", proxyAddress()).set("NO_PROXY", "www.rigscout.test:1");
  auto got = fetch(named("/echo"), direct());
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(proxyLog(), "CONNECT www.rigscout.test:" + port + " HTTP/1.1\n");
}

TEST_F(ProxyTest, LoopbackAndLocalhostAreNeverProxied) {
  env_.set("HTTPS_PROXY", proxyAddress()).set("HTTP_PROXY", proxyAddress());
  for (const std::string& url :
       {local(https_->port(), "/echo", true), local(http_->port(), "/echo"),
        "http://localhost:" + std::to_string(http_->port()) + "/echo"}) {
    auto got = fetch(url);
    ASSERT_TRUE(got) << url << ": " << got.error().text;
  }
  EXPECT_EQ(proxyLog(), "");
}

TEST_F(ProxyTest, OnlyTheProgramsVariablesCount) {
  // libcurl on its own would use these; the client must not.
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::closedPort());
  env_.set("ALL_PROXY", dead).set("all_proxy", dead).set("HTTP_PROXY", "");
  auto plain = fetch(named("/echo", false), direct());
  ASSERT_TRUE(plain) << plain.error().text;
  // HTTP_PROXY is for plain http only.
  env_.set("HTTP_PROXY", dead).set("http_proxy", dead);
  auto tls = fetch(named("/echo"), direct());
  ASSERT_TRUE(tls) << tls.error().text;
}

TEST_F(ProxyTest, CgiEnvironmentRefusesHttpProxyForPlainHttp) {
  env_.set("REQUEST_METHOD", "GET")
      .set("HTTP_PROXY", "http://" + proxyAddress())
      .set("HTTPS_PROXY", proxyAddress());
  auto plain = fetch(named("/echo", false));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().text, "Get \"" + named("/echo", false) +
                                    "\": refusing to use HTTP_PROXY value in CGI environment");
  auto tls = fetch(named("/echo"));
  EXPECT_TRUE(tls) << tls.error().text;
}

TEST_F(ProxyTest, ProxyCredentialsAreSentButNeverShown) {
  testing::TempDir authLog;
  auto guarded = testing::startProxy(authLog.file("log"), "user:s3cret");
  const std::string guardedAt = "127.0.0.1:" + std::to_string(guarded->port());

  env_.set("HTTPS_PROXY", "http://user:s3cret@" + guardedAt);
  auto good = fetch(named("/echo"));
  ASSERT_TRUE(good) << good.error().text;
  EXPECT_NE(testing::readFile(authLog.file("log")).find("auth=Basic dXNlcjpzM2NyZXQ="),
            std::string::npos);

  // A raw "@" in the user information: it ends at the last "@" before the host.
  struct Raw {
    std::string auth;   // what the proxy demands
    std::string value;  // the variable, less the proxy's address
    std::string basic;  // the Proxy-Authorization value sent
  };
  for (const Raw& raw : {Raw{"alice:p@ss", "http://alice:p@ss@", "YWxpY2U6cEBzcw=="},
                         Raw{"al@ce:p@s:s", "al@ce:p@s:s@", "YWxAY2U6cEBzOnM="}}) {
    testing::TempDir rawLog;
    auto rawGuarded = testing::startProxy(rawLog.file("log"), raw.auth);
    testing::ScopedEnv scoped;
    scoped.set("SSL_CERT_FILE", certs().caFile)
        .set("HTTPS_PROXY", raw.value + "127.0.0.1:" + std::to_string(rawGuarded->port()));
    auto got = fetch(named("/echo"));
    ASSERT_TRUE(got) << raw.value << ": " << got.error().text;
    EXPECT_NE(testing::readFile(rawLog.file("log")).find("auth=Basic " + raw.basic),
              std::string::npos)
        << testing::readFile(rawLog.file("log"));
  }

  for (const std::string& value :
       {"http://user:wr0ngpass@" + guardedAt, "http://user:wr0ng@pass@" + guardedAt,
        "user:wr0ngpass@127.0.0.1:" + std::to_string(testing::closedPort()),
        "user:wr0ng@pass@127.0.0.1:" + std::to_string(testing::closedPort())}) {
    testing::ScopedEnv scoped;
    scoped.set("SSL_CERT_FILE", certs().caFile).set("HTTPS_PROXY", value);
    auto bad = fetch(named("/echo"));
    ASSERT_FALSE(bad) << value;
    EXPECT_TRUE(bad.error().text.starts_with("Get \"" + named("/echo") + "\": "))
        << bad.error().text;
    EXPECT_EQ(bad.error().text.find("wr0ng"), std::string::npos) << bad.error().text;
  }
}

TEST_F(ProxyTest, ProxyWithoutPortIsOnItsSchemesPort) {
  // The proxies listen on the standard ports of a loopback address of their own, under the
  // name proxy.rigscout.test (in the test certificate).
  const std::string httpAt = testing::freeLoopbackAddress(80);
  const std::string httpsAt = testing::freeLoopbackAddress(443);
  if (httpAt.empty() || httpsAt.empty()) GTEST_SKIP() << "cannot listen on ports 80 and 443";
  testing::TempDir logs;
  auto onHttp = testing::startProxy(logs.file("80.log"), testing::ProxyListen{httpAt, 80});
  auto onHttps =
      testing::startProxy(logs.file("443.log"), testing::ProxyListen{httpsAt, 443, true});
  ClientOptions options;
  options.resolve = {"proxy.rigscout.test:80:" + httpAt, "proxy.rigscout.test:443:" + httpsAt};

  struct Case {
    std::string value;
    std::string log;  // the proxy that must see the tunnel
  };
  const Case cases[] = {
      {"http://proxy.rigscout.test", "80.log"},   {"proxy.rigscout.test", "80.log"},
      {"proxy.rigscout.test:", "80.log"},         {"http://proxy.rigscout.test:/", "80.log"},
      {"https://proxy.rigscout.test", "443.log"}, {"https://proxy.rigscout.test:", "443.log"},
  };
  const std::string tunnel =
      "CONNECT www.rigscout.test:" + std::to_string(https_->port()) + " HTTP/1.1\n";
  for (const Case& c : cases) {
    testing::ScopedEnv scoped;
    scoped.set("SSL_CERT_FILE", certs().caFile).set("HTTPS_PROXY", c.value);
    const std::string before = testing::readFile(logs.file(c.log));
    auto got = fetch(named("/echo"), options);
    ASSERT_TRUE(got) << c.value << ": " << got.error().text;
    EXPECT_EQ(testing::readFile(logs.file(c.log)), before + tunnel) << c.value;
  }
}

TEST_F(ProxyTest, HttpsProxyIsVerifiedAgainstTheSameTrustStore) {
  testing::TempDir logs;
  auto tlsProxy =
      testing::startProxy(logs.file("tls.log"), testing::ProxyListen{"127.0.0.1", 0, true});
  testing::TempDir folder;
  testing::writeFile(folder.file("test-ca.crt"), testing::readFile(certs().caFile));
  const std::string value = "https://127.0.0.1:" + std::to_string(tlsProxy->port());

  // The folder's plainly named file is the only trust in force: the bundle is missing.
  env_.set("HTTPS_PROXY", value)
      .set("SSL_CERT_FILE", folder.file("missing.pem"))
      .set("SSL_CERT_DIR", folder.path());
  auto got = fetch(named("/echo"));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(testing::readFile(logs.file("tls.log")),
            "CONNECT www.rigscout.test:" + std::to_string(https_->port()) + " HTTP/1.1\n");

  env_.set("SSL_CERT_FILE", certs().otherCaFile).set("SSL_CERT_DIR", "/nonexistent/rigscout");
  auto refused = fetch(named("/echo"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("Get \"" + named("/echo") + "\": "))
      << refused.error().text;
}

TEST_F(ProxyTest, HttpsProxyBelowTls12IsRefused) {
  int ran = 0;
  for (const std::string version : {"1.0", "1.1"}) {
    testing::TempDir logs;
    auto old = testing::startProxy(logs.file("old.log"),
                                   testing::ProxyListen{"127.0.0.1", 0, true, version});
    if (!old->skipReason().empty()) {
      std::cout << "[ SKIPPED  ] TLS " << version << ": " << old->skipReason() << "\n";
      continue;
    }
    ++ran;
    testing::ScopedEnv scoped;
    scoped.set("SSL_CERT_FILE", certs().caFile)
        .set("HTTPS_PROXY", "https://127.0.0.1:" + std::to_string(old->port()));
    auto got = fetch(named("/echo"));
    ASSERT_FALSE(got) << "TLS " << version;
    EXPECT_EQ(got.error().text, "Get \"" + named("/echo") +
                                    "\": TLS handshake failed: the proxy offers no TLS version "
                                    "from 1.2 up")
        << "TLS " << version;
    EXPECT_EQ(testing::readFile(logs.file("old.log")), "") << "no tunnel was asked for";
  }
  if (ran == 0) GTEST_SKIP() << "this OpenSSL serves neither TLS 1.0 nor TLS 1.1";
}

TEST_F(ProxyTest, EnvironmentIsReadOnceAtTheFirstRequest) {
  Client client(direct());
  const Deadline ctx(20s);
  ASSERT_TRUE(client.get(ctx, named("/echo")));
  env_.set("HTTPS_PROXY", proxyAddress());
  auto again = client.get(ctx, named("/echo"));
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(proxyLog(), "");
}

TEST_F(ProxyTest, UnusableProxyValueFailsTheRequest) {
  env_.set("HTTPS_PROXY", "ftp://user:pw@" + proxyAddress());
  auto got = fetch(named("/echo"), direct());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text,
            "Get \"" + named("/echo") + "\": proxy address has unsupported scheme \"ftp\"");
}

}  // namespace
}  // namespace rigscout::http
