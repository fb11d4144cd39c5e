// The fetcher over TLS: verification against SSL_CERT_FILE / SSL_CERT_DIR, the handshake limit,
// the Referer rule across schemes, and HTTP/2 against nghttpd.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/body.h"
#include "http/client.h"
#include "http/h2_hooks.h"
#include "net_harness.h"
#include "testsupport.h"

namespace rigscout::http {
namespace {

using lookup::Deadline;

using namespace std::chrono_literals;
using testing::certs;
using testing::local;
using testing::pct;

constexpr std::string_view kNoSubjectAltName =
    "SSL certificate problem: the server's certificate names no host in a subjectAltName (a host "
    "name only in its Common Name is not accepted)";
constexpr std::string_view kTooOld =
    "TLS handshake failed: the server offers no TLS version from 1.2 up";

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
  env_.set("SSL_CERT_FILE", certs().otherCaFile);
  auto got = fetchOnce(at("/echo"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text.starts_with("Get \"" + at("/echo") + "\": ")) << got.error().text;
  EXPECT_NE(got.error().text.find("certificate"), std::string::npos) << got.error().text;
}

TEST_F(TlsTest, SystemStoreIsUsedWhenNothingIsSet) {
  // The throwaway CA is in no system store, so the default verification must refuse it.
  auto got = fetchOnce(at("/echo"));
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().text.find("certificate"), std::string::npos) << got.error().text;
}

TEST_F(TlsTest, HostNameIsVerified) {
  auto wrong = testing::startHttpServer(certs().wrongCert, certs().wrongKey);
  env_.set("SSL_CERT_FILE", certs().caFile);
  const std::string url = local(wrong->port(), "/echo", true);
  auto got = fetchOnce(url);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text.starts_with("Get \"" + url + "\": ")) << got.error().text;
}

TEST_F(TlsTest, HostNameOnlyInTheCommonNameIsRefused) {
  // Host names count only in subjectAltName, never in the subject's Common Name.
  auto cnOnly = testing::startHttpServer(testing::commonNameOnlyCert().cert,
                                         testing::commonNameOnlyCert().key);
  env_.set("SSL_CERT_FILE", certs().caFile);
  const std::string port = std::to_string(cnOnly->port());
  ClientOptions options;
  options.resolve = {"www.rigscout.test:" + port + ":127.0.0.1"};
  const std::string url = "https://www.rigscout.test:" + port + "/echo";
  auto got = fetchOnce(url, options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Get \"" + url + "\": " + std::string(kNoSubjectAltName));
}

TEST_F(TlsTest, ServersBelowTls12AreRefused) {
  env_.set("SSL_CERT_FILE", certs().caFile);
  const testing::Leaf& rsa = testing::rsaServerCert();
  int ran = 0;
  for (const std::string version : {"1.0", "1.1"}) {
    auto old = testing::startHttpServer(rsa.cert, rsa.key, version);
    if (!old->skipReason().empty()) {
      std::cout << "[ SKIPPED  ] TLS " << version << ": " << old->skipReason() << "\n";
      continue;
    }
    ++ran;
    const std::string url = local(old->port(), "/echo", true);
    auto got = fetchOnce(url);
    ASSERT_FALSE(got) << "TLS " << version;
    EXPECT_EQ(got.error().text, "Get \"" + url + "\": " + std::string(kTooOld))
        << "TLS " << version;
  }
  // TLS 1.2 and later with the same certificate and key.
  auto current = testing::startHttpServer(rsa.cert, rsa.key);
  auto got = fetchOnce(local(current->port(), "/echo", true));
  EXPECT_TRUE(got) << got.error().text;
  if (ran == 0) GTEST_SKIP() << "this OpenSSL serves neither TLS 1.0 nor TLS 1.1";
}

TEST_F(TlsTest, SslCertDirIsAColonSeparatedListOfDirectories) {
  env_.set("SSL_CERT_FILE", certs().otherCaFile)
      .set("SSL_CERT_DIR", "/nonexistent/rigscout:" + certs().caDir);
  auto got = fetchOnce(at("/echo"));
  EXPECT_TRUE(got) << got.error().text;
}

TEST_F(TlsTest, UnusableCertFileLeavesTheFoldersInForce) {
  testing::TempDir dir;
  testing::writeFile(dir.file("empty.pem"), "");
  testing::writeFile(dir.file("text.pem"), "no certificate in here\n");
  testing::writeFile(dir.file("key.pem"), testing::readFile(certs().serverKey));
  for (const std::string& file : {dir.file("missing.pem"), dir.path(), dir.file("empty.pem"),
                                  dir.file("text.pem"), dir.file("key.pem")}) {
    testing::ScopedEnv scoped;
    scoped.set("SSL_CERT_FILE", file).set("SSL_CERT_DIR", certs().caDir);
    auto got = fetchOnce(at("/echo"));
    EXPECT_TRUE(got) << file << ": " << got.error().text;
  }
}

TEST_F(TlsTest, BundleBlocksThatDoNotParseAreSkipped) {
  const std::string ca = testing::readFile(certs().caFile);
  const std::string other = testing::readFile(certs().otherCaFile);
  // "Not a certificate" in base64, then a block that is not base64 at all.
  const std::string notDer =
      "-----BEGIN CERTIFICATE-----\nTm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
  const std::string notBase64 = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";
  const std::string unended = "-----BEGIN CERTIFICATE-----\nTm90IGEgY2VydGlmaWNhdGU=\n";
  testing::TempDir dir;
  const std::string bundles[] = {notDer + ca,
                                 other + notBase64 + ca,
                                 ca + notDer + other,
                                 "comment line\n" + notDer + "\n" + ca,
                                 notBase64 + ca + unended,
                                 unended + ca};
  for (const std::string& bundle : bundles) {
    testing::ScopedEnv scoped;
    testing::writeFile(dir.file("bundle.pem"), bundle);
    scoped.set("SSL_CERT_FILE", dir.file("bundle.pem"));
    auto got = fetchOnce(at("/echo"));
    EXPECT_TRUE(got) << bundle << got.error().text;
  }
}

// The store is asked for its certificates by subject: every certificate of that subject is
// tried, not only the first met, and a certificate's own trust settings hold.
TEST_F(TlsTest, TrustedCertificatesAreFoundBySubject) {
  testing::TempDir dir;
  const auto openssl = [](std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    const auto done = testsupport::run(args);
    ASSERT_EQ(done.status, 0) << done.err;
  };
  // A CA with the test CA's subject and a key of its own: it signed nothing that is served.
  openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
           dir.file("twin.key")});
  openssl({"req", "-x509", "-new", "-key", dir.file("twin.key"), "-out", dir.file("twin.pem"),
           "-days", "2", "-subj", "/CN=rigscout test CA"});
  // The test CA as TRUSTED CERTIFICATE blocks: trusted for servers, and rejected for them.
  openssl({"x509", "-in", certs().caFile, "-trustout", "-addtrust", "serverAuth", "-out",
           dir.file("trusted.pem")});
  openssl({"x509", "-in", certs().caFile, "-trustout", "-addreject", "serverAuth", "-out",
           dir.file("rejected.pem")});
  const std::string ca = testing::readFile(certs().caFile);
  const std::string twin = testing::readFile(dir.file("twin.pem"));
  const std::string other = testing::readFile(certs().otherCaFile);
  struct Case {
    const char* name;
    std::string bundle;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"the twin first", twin + ca, true},
      {"the twin last", other + ca + twin, true},
      {"the twin alone", other + twin, false},
      {"trusted for servers", other + testing::readFile(dir.file("trusted.pem")), true},
      {"rejected for servers", testing::readFile(dir.file("rejected.pem")) + other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv scoped;
    testing::writeFile(dir.file("bundle.pem"), c.bundle);
    scoped.set("SSL_CERT_FILE", dir.file("bundle.pem"));
    auto got = fetchOnce(at("/echo"));
    EXPECT_EQ(static_cast<bool>(got), c.trusted) << (got ? *got : got.error().text);
  }
}

TEST_F(TlsTest, SslCertDirMeansEveryCertificateFileInTheFolder) {
  const std::string ca = testing::readFile(certs().caFile);
  const std::string other = testing::readFile(certs().otherCaFile);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string list;                                        // SSL_CERT_DIR, with {} for the folder
  };
  const std::vector<Case> cases = {
      {"plainly named", {{"rigscout-test-ca.crt", ca}}, "{}"},
      {"no extension, among others",
       {{"README", "not a certificate\n"}, {"a", other}, {"b", ca}, {"c.key", "garbage"}},
       "{}"},
      {"two in one file", {{"both.pem", other + ca}}, "{}"},
      {"missing and empty entries skipped",
       {{"ca.pem", ca}},
       "/nonexistent/rigscout::{}:/nonexistent/other:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));  // folders inside are passed over
    for (const auto& [name, content] : c.files) testing::writeFile(dir.file(name), content);
    std::string list = c.list;
    list.replace(list.find("{}"), 2, dir.path());
    testing::ScopedEnv scoped;
    scoped.set("SSL_CERT_FILE", certs().otherCaFile).set("SSL_CERT_DIR", list);
    auto got = fetchOnce(at("/echo"));
    EXPECT_TRUE(got) << list << ": " << got.error().text;
  }
  // Only certificates count: a folder of other files trusts nothing.
  testing::TempDir none;
  testing::writeFile(none.file("ca.txt"), "see " + certs().caFile + "\n");
  env_.set("SSL_CERT_FILE", certs().otherCaFile).set("SSL_CERT_DIR", none.path());
  auto refused = fetchOnce(at("/echo"));
  EXPECT_FALSE(refused);
}

TEST_F(TlsTest, HandshakeHasItsOwnLimit) {
  // A plain-HTTP server never answers a ClientHello.
  auto silent = testing::startHttpServer();
  env_.set("SSL_CERT_FILE", certs().caFile);
  ClientOptions options;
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

  auto down = fetchOnce(at("/to?code=302&loc=" + pct(local(plain->port(), "/echo"))));
  ASSERT_TRUE(down) << down.error().text;
  EXPECT_EQ(down->find("Referer"), std::string::npos) << *down;

  const std::string upFrom = "/to?code=302&loc=" + pct(at("/echo"));
  auto up = fetchOnce(local(plain->port(), upFrom));
  ASSERT_TRUE(up) << up.error().text;
  EXPECT_NE(up->find("\r\nReferer: " + local(plain->port(), upFrom) + "\r\n"), std::string::npos)
      << *up;

  const std::string sameFrom = "/to?code=302&loc=" + pct("/echo");
  auto same = fetchOnce(at(sameFrom));
  ASSERT_TRUE(same) << same.error().text;
  EXPECT_NE(same->find("\r\nReferer: " + at(sameFrom) + "\r\n"), std::string::npos) << *same;
}

TEST_F(TlsTest, CredentialsInALocationReachNoHopOnEitherScheme) {
  auto plain = testing::startHttpServer();
  env_.set("SSL_CERT_FILE", certs().caFile);
  const std::string plainEcho =
      "http://user:secret@127.0.0.1:" + std::to_string(plain->port()) + "/echo";
  const std::string tlsEcho =
      "https://user:secret@127.0.0.1:" + std::to_string(https_->port()) + "/echo";
  for (const std::string& first : {at("/to?code=302&loc=" + pct(plainEcho)),
                                   local(plain->port(), "/to?code=302&loc=" + pct(tlsEcho)),
                                   at("/to?code=302&loc=" + pct(tlsEcho))}) {
    auto got = fetchOnce(first);
    ASSERT_TRUE(got) << first << ": " << got.error().text;
    EXPECT_TRUE(got->starts_with("GET /echo HTTP/1.1\r\n")) << *got;
    EXPECT_EQ(got->find("Authorization"), std::string::npos) << *got;
  }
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
  testing::TempDir docroot_;
  std::unique_ptr<testing::Child> nghttpd_;
};

TEST_F(Http2Test, PageOverHttp2) {
  // nghttpd speaks nothing but HTTP/2.
  const int hooked = h2SessionsHooked();
  auto got = fetchOnce(at("/index.html"));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, "<html>over h2</html>");
  // The session was made through the wrapped constructor with the receiving callbacks in
  // place: what this libcurl does to set a session up still passes through them.
  EXPECT_EQ(h2SessionsHooked(), hooked + 1);
}

TEST_F(Http2Test, StatusTextIsTheCodeAndItsStandardPhrase) {
  auto got = fetchOnce(at("/missing.html"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, at("/missing.html") + " returned 404 Not Found");
}

TEST_F(Http2Test, LongAddressReachesTheServer) {
  // Over nghttp2's default 64 KiB for a request header block. nghttpd takes no head that
  // large and resets the stream: the answer of a server that got the request.
  const std::string path = "/index.html?q=" + std::string(70'000, 'x');
  auto got = fetchOnce(at(path));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Get \"" + at(path) +
                                  "\": HTTP/2 stream 1 was reset by the server before the "
                                  "response ended: INTERNAL_ERROR (err 2)");
}

TEST_F(Http2Test, BodyCapOverHttp2) {
  testing::writeFile(docroot_.file("big.bin"), testing::pattern(kBodyCap + 4096));
  auto got = fetchOnce(at("/big.bin"));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, testing::pattern(kBodyCap));
}

}  // namespace
}  // namespace rigscout::http
