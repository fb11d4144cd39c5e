// The fetcher over TLS: verification against SSL_CERT_FILE / SSL_CERT_DIR, the handshake limit,
// the Referer rule across schemes, and HTTP/2 against nghttpd.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "lookup/client.h"
#include "net_harness.h"

namespace rigscout::lookup {
namespace {

using namespace std::chrono_literals;
using testing::certs;
using testing::local;
using testing::pct;

// Each call builds its own Client, so nothing is carried over from one fetch to the next. A test
// sets its environment variables before calling this. The whole fetch has 20 seconds.
Expected<std::string> fetchOnce(const std::string& url, ClientOptions options = {}) {
  Client client(std::move(options));
  return client.get(Deadline(20s), url);
}

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    https_ = testing::startHttpServer(certs().serverCert, certs().serverKey);
  }
  std::string at(std::string_view path) const { return local(https_->port(), path, true); }

  // Built before SetUp runs, so the server already starts with the proxy and certificate variables
  // cleared. Declared before https_, it is also destroyed after it.
  testing::ScopedEnv env_;
  std::unique_ptr<testing::Child> https_;
};

TEST_F(TlsTest, TrustedThroughSslCertFileAndFallsBackToHttp11) {
  env_.set("SSL_CERT_FILE", certs().caFile);
  auto got = fetchOnce(at("/echo"));
  ASSERT_TRUE(got) << got.error().text;
  // The server offers only http/1.1 by ALPN; the head is the same as over plain http.
  EXPECT_TRUE(got->starts_with("GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(https_->port()) + "\r\nUser-Agent: Mozilla/5.0"))
      << *got;
}

TEST_F(TlsTest, CertificateFromAnUnknownAuthorityIsRefused) {
  // The server's certificate is signed by the other authority, so no chain leads to what this file
  // trusts.
  env_.set("SSL_CERT_FILE", certs().otherCaFile);
  auto got = fetchOnce(at("/echo"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text.starts_with("Get \"" + at("/echo") + "\": ")) << got.error().text;
  EXPECT_NE(got.error().text.find("certificate"), std::string::npos) << got.error().text;
}

TEST_F(TlsTest, SystemStoreIsUsedWhenNothingIsSet) {
  // The throwaway CA is in no system store, so the default verification must refuse it.
  auto got = fetchOnce(at("/echo"));
  // The ScopedEnv constructor has unset SSL_CERT_FILE and SSL_CERT_DIR, and this test sets
  // neither.
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().text.find("certificate"), std::string::npos) << got.error().text;
}

// The signing CA is trusted here, so the only thing left to refuse is the name: the certificate is
// for wrong.rigscout.test and the URL says 127.0.0.1.
TEST_F(TlsTest, HostNameIsVerified) {
  auto wrong = testing::startHttpServer(certs().wrongCert, certs().wrongKey);
  env_.set("SSL_CERT_FILE", certs().caFile);
  const std::string url = local(wrong->port(), "/echo", true);
  auto got = fetchOnce(url);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text.starts_with("Get \"" + url + "\": ")) << got.error().text;
}

TEST_F(TlsTest, SslCertDirIsAColonSeparatedListOfDirectories) {
  // The file holds only the unrelated CA, so success has to come from the directory list. Its
  // first entry does not exist and must not stop the second from being used.
  env_.set("SSL_CERT_FILE", certs().otherCaFile)
      .set("SSL_CERT_DIR", "/nonexistent/rigscout:" + certs().caDir);
  auto got = fetchOnce(at("/echo"));
  EXPECT_TRUE(got) << got.error().text;
}

TEST_F(TlsTest, HandshakeHasItsOwnLimit) {
  // A plain-HTTP server never answers a ClientHello.
  auto silent = testing::startHttpServer();
  env_.set("SSL_CERT_FILE", certs().caFile);
  ClientOptions options;
  // The limits are far apart on purpose: an end within 3 seconds can come neither from the 10
  // seconds per request nor from the 20 of fetchOnce.
  options.tlsHandshake = 300ms;
  options.perRequest = 10s;
  const std::string url = local(silent->port(), "/", true);
  const auto start = std::chrono::steady_clock::now();
  auto got = fetchOnce(url, options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Get \"" + url + "\": TLS handshake timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(TlsTest, RefererIsDroppedFromHttpsToHttpOnly) {
  auto plain = testing::startHttpServer();
  env_.set("SSL_CERT_FILE", certs().caFile);

  // /to redirects to the address in loc, and /echo sends back the request head it received, so the
  // body shows whether a Referer was sent. The target is percent-encoded because it is itself a
  // URL inside a query.
  auto down = fetchOnce(at("/to?code=302&loc=" + pct(local(plain->port(), "/echo"))));
  ASSERT_TRUE(down) << down.error().text;
  EXPECT_EQ(down->find("Referer"), std::string::npos) << *down;

  const std::string upFrom = "/to?code=302&loc=" + pct(at("/echo"));
  // From http up to https the Referer stays, with the full address of the redirecting page, query
  // included.
  auto up = fetchOnce(local(plain->port(), upFrom));
  ASSERT_TRUE(up) << up.error().text;
  EXPECT_NE(up->find("\r\nReferer: " + local(plain->port(), upFrom) + "\r\n"), std::string::npos)
      << *up;

  // A relative target stays on the same https server, and here the Referer is kept too.
  const std::string sameFrom = "/to?code=302&loc=" + pct("/echo");
  auto same = fetchOnce(at(sameFrom));
  ASSERT_TRUE(same) << same.error().text;
  EXPECT_NE(same->find("\r\nReferer: " + at(sameFrom) + "\r\n"), std::string::npos) << *same;
}

// ---- HTTP/2 ------------------------------------------------------------------------------

class Http2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(docroot_.file("index.html"), "<html>over h2</html>");
    nghttpd_ = testing::startNghttpd(docroot_.path());
    env_.set("SSL_CERT_FILE", certs().caFile);
  }
  std::string at(std::string_view path) const { return local(nghttpd_->port(), path, true); }

  testing::ScopedEnv env_;
  // Declared before nghttpd_, so the server is stopped before the folder it serves from is
  // destroyed.
  testing::TempDir docroot_;
  std::unique_ptr<testing::Child> nghttpd_;
};

TEST_F(Http2Test, PageOverHttp2) {
  // nghttpd speaks nothing but HTTP/2.
  auto got = fetchOnce(at("/index.html"));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, "<html>over h2</html>");
}

TEST_F(Http2Test, StatusTextIsTheCodeAndItsStandardPhrase) {
  // HTTP/2 responses carry a status code without a reason phrase, so "Not Found" has to be
  // supplied by the client from the number.
  auto got = fetchOnce(at("/missing.html"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, at("/missing.html") + " returned 404 Not Found");
}

TEST_F(Http2Test, BodyCapOverHttp2) {
  // The file is 4096 bytes over the cap. Going over is no error: the fetch succeeds with exactly
  // the first kBodyCap bytes, which pattern(kBodyCap) equals because shorter patterns are prefixes
  // of longer ones.
  testing::writeFile(docroot_.file("big.bin"), testing::pattern(kBodyCap + 4096));
  auto got = fetchOnce(at("/big.bin"));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, testing::pattern(kBodyCap));
}

}  // namespace
}  // namespace rigscout::lookup
