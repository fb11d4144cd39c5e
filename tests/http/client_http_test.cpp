// The fetcher over plain HTTP/1.1 against the scriptable server on loopback: request head,
// body cap, gzip, status and anti-bot errors, read failures, redirects, cookies, time limits
// and connection reuse.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "http/body.h"
#include "http/client.h"
#include "net_harness.h"

namespace rigscout::http {
namespace {

using lookup::BodyWatcher;
using lookup::Deadline;

using namespace std::chrono_literals;
using testing::local;
using testing::pattern;
using testing::pct;

// The agent string expected in every request is written out here and not taken from the client, so
// a change to what the client sends fails the exact head comparisons until this text is changed
// with it.
constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126 "
    "Safari/537.36 rigscout/0.1";
// The fixed end of the challenge-page error. It begins with a space because it is appended
// straight to the address.
constexpr std::string_view kAntiBot =
    " returned an anti-bot/challenge page; try again later or from a network/browser session "
    "the site accepts";

// GoogleTest makes a new fixture object for each test, so each one starts its own server and the
// counts from /stats and the lines from /log hold only that test's requests. Tests that compare an
// exact count or log depend on this.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override { server_ = testing::startHttpServer(); }

  // Usable only once SetUp has run, because the port comes from the running server.
  std::string at(std::string_view path) const { return local(server_->port(), path); }

  // One get of path on a new client, with the given limits.
  Expected<std::string> fetch(std::string_view path, ClientOptions options = {},
                              std::chrono::milliseconds deadline = 20s) {
    // A client made for this one call brings no open connection from an earlier fetch. Tests of
    // reuse or of a second request hold a Client of their own instead.
    Client client(std::move(options));
    const Deadline ctx(deadline);
    return client.get(ctx, at(path));
  }

  // Returns the error text, or a note in parentheses when the fetch succeeds, so an unexpected
  // success fails the caller's comparison with a readable message. The note gives the body's size
  // and not the body, which can run to megabytes.
  std::string errorOf(std::string_view path, ClientOptions options = {},
                      std::chrono::milliseconds deadline = 20s) {
    auto got = fetch(path, std::move(options), deadline);
    if (got) return "(no error; body " + std::to_string(got->size()) + " bytes)";
    return got.error().text;
  }

  // Declared before server_, so it is built first and destroyed last: the scoped environment is in
  // place for the server's whole life.
  testing::ScopedEnv env_;
  std::unique_ptr<testing::Child> server_;
};

// Options with only the per-request limit changed. With the 20 s overall deadline that fetch uses
// by default, a limit of a few seconds is the one that passes first.
ClientOptions perRequest(std::chrono::milliseconds limit) {
  ClientOptions o;
  o.perRequest = limit;
  return o;
}

// Builds the request head that /echo is expected to send back as its page. Callers compare the
// whole text, so the order of the headers, their spelling and the closing blank line all count,
// and an extra header fails the test too.
std::string head(const std::string& requestLine, const std::string& host,
                 const std::string& referer = "") {
  std::string h = requestLine + "\r\nHost: " + host + "\r\nUser-Agent: " + std::string(kUserAgent) +
                  "\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"
                  "\r\nAccept-Language: en-US,en;q=0.9\r\n";
  // An empty referer means that no Referer line is expected, not an empty one. When present, it
  // stands between Accept-Language and Accept-Encoding.
  if (!referer.empty()) h += "Referer: " + referer + "\r\n";
  return h + "Accept-Encoding: gzip\r\n\r\n";
}

// ---- Request head ------------------------------------------------------------------------

TEST_F(HttpTest, RequestHeadIsExactlyTheProgramsHeadersInOrder) {
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  auto got = fetch("/echo");
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, head("GET /echo HTTP/1.1", host));
}

TEST_F(HttpTest, RedirectedRequestCarriesTheHeadersAndARefererBeforeAcceptEncoding) {
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  // The Location is percent-encoded so that any "?" or "&" of its own stays inside the loc
  // parameter and is not read as part of the outer query.
  const std::string first = "/to?code=302&loc=" + pct("/echo");
  auto got = fetch(first);
  ASSERT_TRUE(got) << got.error().text;
  // The Referer is the full address of the redirecting page, its query included.
  EXPECT_EQ(*got, head("GET /echo HTTP/1.1", host, at(first)));
}

// Checks both ways a cookie could come back: on the next hop of the redirect that set it, and on a
// later fetch by the same client.
TEST_F(HttpTest, CookiesAreNeverStoredOrSent) {
  Client client;
  const Deadline ctx(20s);
  auto got = client.get(
      ctx, at("/to?code=302&cookie=" + pct("session=abc; Path=/") + "&loc=" + pct("/echo")));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->find("Cookie"), std::string::npos) << *got;
  // The client must be the one that was offered the cookie; a new one would pass whatever the
  // first had stored.
  got = client.get(ctx, at("/echo"));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->find("Cookie"), std::string::npos) << *got;
}

// ---- Body --------------------------------------------------------------------------------

TEST_F(HttpTest, EmptyBodyIsAValidPage) {
  auto got = fetch("/text");
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, "");
}

TEST_F(HttpTest, BodyIsCutSilentlyAtTheCap) {
  // 10485760 is 10 * 1024 * 1024, exactly the cap. The next fetch asks for one byte more and must
  // give the very same page, with no error to tell that it was cut.
  auto exact = fetch("/bytes?n=10485760");
  ASSERT_TRUE(exact) << exact.error().text;
  EXPECT_EQ(*exact, pattern(kBodyCap));

  auto longer = fetch("/bytes?n=10485761");
  ASSERT_TRUE(longer) << longer.error().text;
  EXPECT_EQ(*longer, pattern(kBodyCap));
}

TEST_F(HttpTest, RestOfAnEndlessBodyIsNeverRead) {
  // The server never ends this body, so a client that went on reading past the cap would run into
  // the 10 s limit and fail here instead of hanging.
  auto got = fetch("/endless", perRequest(10s));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->size(), kBodyCap);
}

// Records what a watcher is shown: each time a prefix of the next, all of them of the page; and
// whether it heard the fetcher wait for the network before the body began.
class Recorder final : public BodyWatcher {
 public:
  // Counts only before the first begin, because later waits between pieces of the body say nothing
  // about the time before it.
  void waiting() override {
    if (begins == 0) waitedFirst = true;
  }
  // Empties the copy so that the first view of the new body is compared with nothing. The prefixes
  // flag is left alone: once false, it stays false for the recorder's life.
  void begin() override {
    ++begins;
    last.clear();
  }
  // Each view holds the last one's bytes unchanged and more. All of them are compared where the
  // body has moved; else the last 64 KiB of them, and the end holds the page to the last view
  // (comparing every byte on every view takes too long for a long body under ThreadSanitizer).
  void grew(std::string_view soFar) override {
    // Where the comparison starts. With 3,000,000 bytes recorded and the view at the same address,
    // it starts at 2,934,464 and covers the last 65,536. With 1,000 recorded, min gives 1,000 and
    // it starts at 0. A view at a new address is compared from 0, since moving the body could have
    // damaged any part of it.
    const std::size_t from =
        soFar.data() != lastAt ? 0 : last.size() - std::min(last.size(), std::size_t{65536});
    // The length test must come first: it guarantees that from lies within soFar, where substr
    // would otherwise throw. It also makes a view of unchanged length a failure, so each call has
    // to bring new bytes.
    if (soFar.size() <= last.size() ||
        soFar.substr(from, last.size() - from) != std::string_view(last).substr(from)) {
      prefixes = false;
    } else {
      // Only the new tail is added. The recorder keeps its own copy because the viewed buffer may
      // move or go away between calls.
      last.append(soFar.substr(last.size()));
    }
    lastAt = soFar.data();
    ++calls;
  }
  int begins = 0;
  bool waitedFirst = false;
  int calls = 0;
  bool prefixes = true;
  std::string last;
  // Address of the last view, kept only to be compared with the next one. It is never read
  // through, as that memory may be gone by then.
  const char* lastAt = nullptr;
};

// Runs each kind of body past a Recorder and checks that the views are growing prefixes of the
// page returned. begin must come exactly once even where redirects precede the page or the final
// status is an error.
TEST_F(HttpTest, AWatcherSeesTheFinalBodyGrowToThePage) {
  const struct {
    std::string path;
    bool ok;
  } cases[] = {
      {"/bytes?n=3000000", true},         // many pieces
      {"/bytes?n=3000000&gzip=1", true},  // decoded bytes
      {"/bytes?n=12582912", true},        // cut at the cap
      {"/redirect?n=3", true},            // the redirects' own bodies are not shown
      {"/text?body=gone&line=HTTP/1.1%20404%20Not%20Found", false},
  };
  for (const auto& c : cases) {
    // A new client for each case means that a connection has to be made first, so there is a wait
    // before the body for waitedFirst to record.
    Client client;
    const Deadline ctx(20s);
    Recorder seen;
    auto got = client.getWatched(ctx, at(c.path), seen);
    ASSERT_EQ(got.has_value(), c.ok) << c.path;
    EXPECT_EQ(seen.begins, 1) << c.path;
    EXPECT_TRUE(seen.waitedFirst) << c.path;
    EXPECT_TRUE(seen.prefixes) << c.path;
    if (got) {
      EXPECT_TRUE(got->starts_with(seen.last)) << c.path;
      // The last piece may be the one that reached the cap, which the page ends with.
      EXPECT_GE(seen.last.size() + 65536, got->size()) << c.path;
    }
  }
  // Without a watcher, get gives the same page; a long one is shown many times on its way.
  for (const std::string path : {"/bytes?n=3000000", "/bytes?n=3000000&gzip=1"}) {
    Client client;
    const Deadline ctx(20s);
    Recorder seen;
    auto watched = client.getWatched(ctx, at(path), seen);
    auto plain = client.get(ctx, at(path));
    ASSERT_TRUE(watched && plain) << path;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 3,000,000 bytes.
    EXPECT_TRUE(*watched == *plain) << path;
    // The compressed form is much smaller and may arrive in a few pieces, so no number of views is
    // demanded of it.
    if (!path.ends_with("gzip=1")) {
      EXPECT_GT(seen.calls, 10) << path;
    }
  }
}

TEST_F(HttpTest, GzipIsDecodedAndTheCapCountsDecodedBytes) {
  auto small = fetch("/gzip?body=hello%20world");
  ASSERT_TRUE(small) << small.error().text;
  EXPECT_EQ(*small, "hello world");

  // Two gzip members one after the other are decoded into one page.
  auto members = fetch("/gzip?body=hello&mode=twice");
  ASSERT_TRUE(members) << members.error().text;
  EXPECT_EQ(*members, "hello and again");

  // The coding's name is matched without regard to case.
  auto upper = fetch("/gzip?body=shout&ce=GZIP");
  ASSERT_TRUE(upper) << upper.error().text;
  EXPECT_EQ(*upper, "shout");

  // 12 MiB that compress to a few hundred kilobytes.
  auto big = fetch("/bytes?n=12582912&gzip=1");
  ASSERT_TRUE(big) << big.error().text;
  // Had the cap counted the bytes as received, the few hundred kilobytes would have stayed under
  // it and the page would be the full 12,582,912 bytes. The page ending at kBodyCap shows that
  // decoded bytes are counted.
  EXPECT_EQ(*big, pattern(kBodyCap));
}

TEST_F(HttpTest, CorruptGzipIsAReadFailure) {
  // A damaged stream, one cut short and one with bytes after its end each fail the whole fetch;
  // the part already decoded is not returned as a page.
  for (const char* mode : {"corrupt", "truncate", "trailing"}) {
    const std::string err =
        errorOf(std::string("/gzip?body=") + pct(pattern(5000)) + "&mode=" + mode);
    EXPECT_TRUE(err.starts_with("gzip: ")) << mode << ": " << err;
  }
}

TEST_F(HttpTest, NoOtherContentCodingIsDecoded) {
  // The server sends gzip bytes under each of these names, so a page that still begins with 1f 8b
  // was left undecoded. "x-gzip" and the list "gzip, br" show that only the single name gzip
  // counts, not a name or list that contains it.
  for (const char* coding : {"br", "deflate", "x-gzip", "gzip, br", "identity"}) {
    auto got = fetch(std::string("/gzip?body=abc&ce=") + pct(coding));
    ASSERT_TRUE(got) << coding << ": " << got.error().text;
    EXPECT_TRUE(got->starts_with("\x1f\x8b")) << coding;  // the gzip bytes, as sent
  }
}

// ---- Status and anti-bot -----------------------------------------------------------------

TEST_F(HttpTest, ErrorStatusShowsTheServersOwnStatusLine) {
  // The error repeats what follows the HTTP version, with the server's own wording and not a
  // standard phrase for the code. A line without a phrase gives the bare number, with no space
  // after it.
  const struct {
    std::string line, text;
  } cases[] = {
      {"HTTP/1.1 404 Not Found", "404 Not Found"},
      {"HTTP/1.1 404", "404"},
      {"HTTP/1.1 403 Access Denied By Rule", "403 Access Denied By Rule"},
      {"HTTP/1.0 410 Gone Fishing", "410 Gone Fishing"},
      {"HTTP/1.1 400 Bad Request", "400 Bad Request"},
      {"HTTP/1.1 599 Whatever This Is", "599 Whatever This Is"},
      // An interim response first: the final status counts.
      {"HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\nHTTP/1.1 404 Not Here", "404 Not Here"},
  };
  for (const auto& c : cases) {
    // The encoding also carries the line breaks of the interim-response case, which puts a whole
    // first response into the line parameter.
    const std::string path = "/text?body=oops&line=" + pct(c.line);
    EXPECT_EQ(errorOf(path), at(path) + " returned " + c.text) << c.line;
  }
}

TEST_F(HttpTest, StatusLineWithSpacesAfterTheVersionIsTheLibrarysCall) {
  // RFC 9112 gives one space after the version. libcurl 7 reads the rest of such a line as the
  // status text; libcurl 8 refuses the response, and the request is not sent again.
  const std::string path = "/text?body=oops&line=" + pct("HTTP/1.1   500  Oops ");
  Client client;
  const Deadline ctx(20s);
  auto got = client.get(ctx, at(path));
  ASSERT_FALSE(got);
  // The version is that of the library loaded at run time, which may differ from the header
  // compiled against. It is packed one byte to each part, so 0x080000 is 8.0.0.
  if (curl_version_info(CURLVERSION_NOW)->version_num >= 0x080000) {
    EXPECT_EQ(got.error().text,
              "Get \"" + at(path) + "\": malformed HTTP response: invalid status line");
  } else {
    // The extra spaces before the status are gone, while those after it are kept, the one at the
    // end included.
    EXPECT_EQ(got.error().text, at(path) + " returned 500  Oops ");
  }
  // The log does not list the request that reads it, so one line means that the address was asked
  // for exactly once, under either library version.
  auto seen = client.get(ctx, at("/log"));
  ASSERT_TRUE(seen) << seen.error().text;
  EXPECT_EQ(*seen, "GET " + path + " HTTP/1.1\n");
}

TEST_F(HttpTest, StatusBelow400IsSuccess) {
  // 399 is the last status below the error range. It has no Location here, so its body is simply
  // the page.
  for (const char* line : {"HTTP/1.1 200 OK", "HTTP/1.1 203 Whatever", "HTTP/1.1 399 Odd"}) {
    auto got = fetch("/text?body=page&line=" + pct(line));
    ASSERT_TRUE(got) << line << ": " << got.error().text;
    EXPECT_EQ(*got, "page");
  }
}

TEST_F(HttpTest, StatusIsTestedBeforeTheAntiBotRules) {
  // The body holds the challenge phrase, yet the error must be the one for the status.
  const std::string path =
      "/text?line=" + pct("HTTP/1.1 403 Forbidden") + "&body=" + pct("Just a moment...");
  EXPECT_EQ(errorOf(path), at(path) + " returned 403 Forbidden");
}

TEST_F(HttpTest, ChallengePageIsAnError) {
  const std::string path = "/text?body=" + pct("<html><title>Just a moment...</title></html>");
  EXPECT_EQ(errorOf(path), at(path) + std::string(kAntiBot));
  // An ordinary page that merely contains the word "Forbidden" is still a page. This guards
  // against anti-bot rules that match too widely.
  EXPECT_TRUE(fetch("/text?body=" + pct("Forbidden access")));
}

TEST_F(HttpTest, ReadFailureWinsOverTheStatus) {
  // Content-Length 100, 10 bytes, then the connection closes.
  const std::string err = errorOf("/cut?line=" + pct("HTTP/1.1 500 Internal Server Error"));
  // The exact wording is left open, so the kind of failure is told by what the text lacks:
  // "returned" would mark a status error, and a leading "Get " a failure before the body was being
  // read.
  EXPECT_EQ(err.find("returned"), std::string::npos) << err;
  EXPECT_FALSE(err.starts_with("Get ")) << err;
  EXPECT_FALSE(err.empty());
}

// ---- Framing and response heads ----------------------------------------------------------

TEST_F(HttpTest, InvalidContentLengthFailsAtOnce) {
  // Repeated equal values are accepted, whether in separate headers or in one list, and so are
  // leading zeros. Of unequal values, the first and the one that differs are named: 4, 4, 5 gives
  // "4" and "5". 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64 bits, and
  // 9223372036854775808 is 2^63, one more than a signed 64-bit number holds.
  const struct {
    std::vector<std::string> lengths;  // the Content-Length headers of a 4-byte body
    std::string cause;                 // empty: the page is read
  } cases[] = {
      {{"10", "20"}, R"(conflicting Content-Length values "10" and "20")"},
      {{"4", "4", "5"}, R"(conflicting Content-Length values "4" and "5")"},
      {{"18446744073709551617"}, R"(Content-Length "18446744073709551617" out of range)"},
      {{"9223372036854775808"}, R"(Content-Length "9223372036854775808" out of range)"},
      {{"4, 5"}, R"(invalid Content-Length "4, 5")"},
      {{"4abc"}, R"(invalid Content-Length "4abc")"},
      {{"4", "4"}, ""},
      {{"4, 4"}, ""},
      {{"004"}, ""},
  };
  for (const auto& c : cases) {
    // length=none keeps the server from adding its own Content-Length, so the response carries
    // only the values under test.
    std::string path = "/text?body=page&length=none";
    for (const auto& l : c.lengths) path += "&h=" + pct("Content-Length: " + l);
    // Without the fix some of these wait for a body end that never comes; 5 s bounds that.
    auto got = fetch(path, perRequest(5s));
    if (c.cause.empty()) {
      ASSERT_TRUE(got) << c.lengths[0] << ": " << got.error().text;
      EXPECT_EQ(*got, "page");
    } else {
      ASSERT_FALSE(got) << c.cause;
      EXPECT_EQ(got.error().text, "Get \"" + at(path) + "\": malformed HTTP response: " + c.cause);
    }
  }
}

TEST_F(HttpTest, TransferCodingsOtherThanChunkedFailAtOnce) {
  // The body in chunked form: a chunk of 4 bytes, "page", then the empty chunk that ends it.
  const std::string chunked = "4\r\npage\r\n0\r\n\r\n";
  // Gives the expected cause for a coding that is not read. The address part is put in front by
  // the comparison below.
  const auto unread = [](const std::string& coding) {
    return "unsupported transfer coding \"" + coding +
           "\": chunked is the only transfer coding read";
  };
  // The coding named is the one that stops the read, wherever it stands: "chunked, gzip" and
  // "identity, gzip, chunked" both name gzip. identity is named only when it stands alone. Chunked
  // given twice is malformed rather than unsupported. The last three cases are read normally, as
  // letter case, surrounding spaces and an empty list item do not matter.
  const struct {
    std::vector<std::string> codings;  // the Transfer-Encoding headers
    bool length;                       // a Content-Length of the body as sent, too
    std::string body;                  // as sent
    std::string cause;                 // empty: the page is read
  } cases[] = {
      // Compressed bytes would otherwise become the page.
      {{"gzip, chunked"}, false, chunked, unread("gzip")},
      {{"gzip", "chunked"}, false, chunked, unread("gzip")},
      {{"x-custom, chunked"}, false, chunked, unread("x-custom")},
      {{"chunked, gzip"}, false, chunked, unread("gzip")},
      {{"identity, gzip, chunked"}, false, chunked, unread("gzip")},
      {{"gzip"}, false, "page", unread("gzip")},
      // identity is no transfer coding; with a Content-Length the framing is in doubt
      // (RFC 9112, section 6.3). Without the fix these wait out the 5 s limit.
      {{"identity"}, true, "page", unread("identity")},
      {{"identity"}, false, "page", unread("identity")},
      {{"chunked, chunked"},
       false,
       chunked,
       R"(malformed HTTP response: invalid Transfer-Encoding "chunked, chunked")"},
      {{"chunked"}, false, chunked, ""},
      {{"Chunked"}, false, chunked, ""},
      {{" chunked ,"}, false, chunked, ""},
  };
  for (const auto& c : cases) {
    std::string path = "/text?body=" + pct(c.body) + (c.length ? "" : "&length=none");
    // Each entry becomes a header of its own, so {"gzip", "chunked"} tests two headers and {"gzip,
    // chunked"} one header with a list.
    for (const auto& te : c.codings) path += "&h=" + pct("Transfer-Encoding: " + te);
    auto got = fetch(path, perRequest(5s));
    if (c.cause.empty()) {
      ASSERT_TRUE(got) << c.codings[0] << ": " << got.error().text;
      EXPECT_EQ(*got, "page");
    } else {
      ASSERT_FALSE(got) << c.codings[0];
      EXPECT_EQ(got.error().text, "Get \"" + at(path) + "\": " + c.cause) << c.codings[0];
    }
  }
}

// Sends responses on both sides of each head limit through one client, then compares the server's
// log with the requests made. A refused head must show up there once, since the server did answer
// and asking again would only bring the same head.
TEST_F(HttpTest, ResponseHeadOverTheLimitIsRefusedAndNotAskedForAgain) {
  Client client;
  const Deadline ctx(20s);
  // Leaves an open connection behind, so the first refused request goes out on a reused one, the
  // situation in which an unanswered request is sent a second time.
  ASSERT_TRUE(client.get(ctx, at("/text?body=first")));
  const std::string tooLarge = "response header too large: ";
  // One header line of about 60,000 bytes. Five of them pass 262,144 bytes in total, while four,
  // about 240,000, stay below it.
  const std::string line60k = pct("X-Big: " + std::string(60'000, 'a'));
  const struct {
    std::string path, cause;
  } refused[] = {
      {"/text?body=x&repeat=5&h=" + line60k, "more than 262144 bytes"},
      // Over libcurl's own 100 KiB line limit.
      {"/text?body=x&h=" + pct("X-Big: " + std::string(200'000, 'a')),
       "a header line of 100 KiB or more"},
      // With Content-Length, 5,001 fields.
      {"/text?body=x&repeat=5000&h=" + pct("X-N: v"), "more than 5000 fields"},
      {"/text?body=x&repeat=100000&h=" + pct("X-N: v"), "more than 5000 fields"},
  };
  // The nearest accepted neighbours of the refused cases. 100,007 bytes of header are under 100
  // KiB, which is 102,400, and 4,999 fields with Content-Length make exactly the 5,000 allowed.
  const std::string accepted[] = {
      "/text?body=near&repeat=4&h=" + line60k,
      "/text?body=near&h=" + pct("X-Big: " + std::string(100'000, 'a')),
      "/text?body=near&repeat=4999&h=" + pct("X-N: v"),
  };
  // The expected log grows by one line per request, in order, so a repeated or missing request
  // shows up in the final comparison.
  std::string log = "GET /text?body=first HTTP/1.1\n";
  for (const auto& c : refused) {
    auto got = client.get(ctx, at(c.path));
    ASSERT_FALSE(got) << c.path.substr(0, 40);
    EXPECT_EQ(got.error().text, "Get \"" + at(c.path) + "\": " + tooLarge + c.cause)
        << c.path.substr(0, 40);
    log += "GET " + c.path + " HTTP/1.1\n";
  }
  for (const auto& path : accepted) {
    auto near = client.get(ctx, at(path));
    ASSERT_TRUE(near) << path.substr(0, 40) << ": " << near.error().text;
    EXPECT_EQ(*near, "near");
    log += "GET " + path + " HTTP/1.1\n";
  }
  auto seen = client.get(ctx, at("/log"));
  ASSERT_TRUE(seen) << seen.error().text;
  EXPECT_EQ(*seen, log) << "each request exactly once";
}

// For each way a connection can end, counts how many requests and connections the client used. Two
// of each means one retry on a fresh connection; one of each means that the failure was reported
// at once.
TEST_F(HttpTest, RequestIsSentOnceMoreOnlyWhenAReusedConnectionEndsUnanswered) {
  const Deadline ctx(20s);
  Client probe;  // reads the log and the connection count on a connection of its own
  // Reads the server's count of connections so far, or -1 if that fails, after the failure has
  // been recorded.
  const auto connections = [&] {
    auto got = probe.get(ctx, at("/stats"));
    EXPECT_TRUE(got) << got.error().text;
    return got ? std::stoi(*got) : -1;
  };
  const auto requestsFor = [&](const std::string& path) {
    auto got = probe.get(ctx, at("/log"));
    EXPECT_TRUE(got) << got.error().text;
    // The version and line break are part of the search text, so "/drop" does not also match the
    // lines of "/drop?how=reset".
    const std::string line = "GET " + path + " HTTP/1.1\n";
    int n = 0;
    for (std::size_t at = got->find(line); at != std::string::npos; at = got->find(line, at + 1)) {
      ++n;
    }
    return n;
  };
  // requestsFor counts over the whole log and not since the case began, so each case needs a path
  // that no other case uses. This is why the once parameters differ. An empty result with ok false
  // accepts any error text.
  const struct {
    const char* name;
    bool reused;  // the request goes out on the connection of an earlier one
    std::string path;
    std::string result;  // the page, or the cause after Get "<address>":
    bool ok;
    int requests, connections;
  } cases[] = {
      {"closed, answered on a fresh connection", true, "/drop?once=a", "answered", true, 2, 2},
      {"reset, answered on a fresh connection", true, "/drop?how=reset&once=b", "answered", true, 2,
       2},
      {"closed on the fresh connection too", true, "/drop", "Empty reply from server", false, 2, 2},
      {"reset on the fresh connection too", true, "/drop?how=reset",
       "Recv failure: Connection reset by peer", false, 2, 2},
      {"a fresh connection closed", false, "/drop?once=c", "Empty reply from server", false, 1, 1},
      {"a response that began", true, "/cut", "", false, 1, 1},
  };
  connections();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The probe's own connection is in this count and in the later one, so the difference is the
    // tested client's connections alone.
    const int before = connections();
    // The client must be new in each case, or the case meant for a fresh connection could pick up
    // one left by the case before.
    Client client;
    // The earlier request opens the connection that the tested one then reuses. When the server
    // drops that, the retry opens the second.
    if (c.reused) {
      ASSERT_TRUE(client.get(ctx, at("/text?body=first")));
    }
    auto got = client.get(ctx, at(c.path));
    if (c.ok) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(*got, c.result);
    } else if (!c.result.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text, "Get \"" + at(c.path) + "\": " + c.result);
    } else {
      EXPECT_FALSE(got);
    }
    EXPECT_EQ(requestsFor(c.path), c.requests);
    EXPECT_EQ(connections() - before, c.connections);
  }
}

// ---- Addresses ---------------------------------------------------------------------------

TEST_F(HttpTest, AddressThatDoesNotParseFailsBeforeSending) {
  Client client;
  const Deadline ctx(20s);
  // Only the start of each error is compared, which leaves the library's wording of the cause open
  // except for the IPv6 case. A control byte in the address is shown escaped, as \x01, in the
  // message.
  const struct {
    std::string raw, error;
  } cases[] = {
      {"http://[::1", "parse \"http://[::1\": Bad IPv6 address"},
      {"http://127.0.0.1:99999/", "parse \"http://127.0.0.1:99999/\": "},
      {"http://127.0.0.1/a\x01z", "parse \"http://127.0.0.1/a\\x01z\": "},
      {"", "parse \"\": "},
  };
  for (const auto& c : cases) {
    auto got = client.get(ctx, c.raw);
    ASSERT_FALSE(got) << c.raw;
    EXPECT_TRUE(got.error().text.starts_with(c.error)) << got.error().text;
  }
}

TEST_F(HttpTest, LongAddressesAreSentUpToWhatTheLibraryCanSend) {
  Client client;
  const Deadline ctx(20s);
  // The longest of these, 1,040,000 bytes, still leaves room below 1,048,576 for the rest of the
  // head. The 1,100,000 used further down is over the limit by itself.
  for (const std::size_t n : {70'000, 500'000, 1'040'000}) {
    const std::string path = "/echo?q=" + std::string(n, 'x');
    auto got = client.get(ctx, at(path));
    ASSERT_TRUE(got) << n << ": " << got.error().text.substr(0, 200);
    EXPECT_TRUE(got->starts_with("GET " + path + " HTTP/1.1\r\n")) << n;
  }
  // libcurl's request buffer holds 1 MiB: a longer address fails before anything is sent.
  const std::string huge = "/echo?q=" + std::string(1'100'000, 'x');
  auto got = client.get(ctx, at(huge));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Get \"" + at(huge) +
                                  "\": request too large: its address and Referer take more than "
                                  "the 1048576 bytes the HTTP library sends in a request head");
  auto seen = client.get(ctx, at("/log"));
  ASSERT_TRUE(seen) << seen.error().text;
  // The log has one line per request, so three lines show that the oversized request never reached
  // the server. The read of the log is not among them.
  EXPECT_EQ(std::count(seen->begin(), seen->end(), '\n'), 3) << "the three that fit, once each";
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreSpoken) {
  Client client;
  const Deadline ctx(20s);
  // The port is the test server's, so the refusal cannot be mistaken for a failed connection:
  // something is listening there.
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(server_->port()) + "/x";
  auto got = client.get(ctx, ftp);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Get \"" + ftp + "\": unsupported protocol scheme \"ftp\"");
}

TEST_F(HttpTest, ConnectionFailureNamesTheAddress) {
  const std::string url = local(testing::closedPort(), "/x");
  Client client;
  auto got = client.get(Deadline(20s), url);
  ASSERT_FALSE(got);
  // What follows the address is the library's own wording, so only the start is compared.
  EXPECT_TRUE(got.error().text.starts_with("Get \"" + url + "\": ")) << got.error().text;
}

TEST_F(HttpTest, ConnectionsAreReusedAcrossFetchesAndHops) {
  Client client;
  const Deadline ctx(20s);
  // The redirect chain and the gzip body are included because a hop or a decoded response must
  // also leave its connection fit for the next request.
  for (const char* path : {"/text?body=one", "/redirect?n=3", "/gzip?body=two"}) {
    auto got = client.get(ctx, at(path));
    ASSERT_TRUE(got) << path << ": " << got.error().text;
  }
  auto count = client.get(ctx, at("/stats"));
  ASSERT_TRUE(count) << count.error().text;
  // This request is counted too, so a total of 1 means that all the fetches and hops shared a
  // single connection.
  EXPECT_EQ(*count, "1");
}

TEST_F(HttpTest, RequestsStayHttp11AfterAnHttp10KeepAliveResponse) {
  Client client;
  const Deadline ctx(20s);
  // HTTP/1.0 closes the connection after a response by default. The header asks to keep it open,
  // so that the next request follows an HTTP/1.0 response on the same connection.
  const std::string keepAlive = "&h=" + pct("Connection: keep-alive");
  auto old = client.get(ctx, at("/text?body=old&line=" + pct("HTTP/1.0 200 OK") + keepAlive));
  ASSERT_TRUE(old) << old.error().text;
  EXPECT_EQ(*old, "old");
  auto next = client.get(ctx, at("/echo"));
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_TRUE(next->starts_with("GET /echo HTTP/1.1\r\n")) << *next;
  // And the hop after an HTTP/1.0 redirect.
  auto hop = client.get(ctx, at("/text?body=moved&line=" + pct("HTTP/1.0 302 Found") + keepAlive +
                                "&h=" + pct("Location: /echo/hop")));
  ASSERT_TRUE(hop) << hop.error().text;
  EXPECT_TRUE(hop->starts_with("GET /echo/hop HTTP/1.1\r\n")) << *hop;
}

// ---- Redirects ---------------------------------------------------------------------------

TEST_F(HttpTest, EachRedirectStatusWithALocationIsFollowed) {
  for (const char* code : {"301", "302", "303", "307", "308"}) {
    auto got = fetch(std::string("/to?code=") + code + "&loc=" + pct("/text?body=arrived"));
    ASSERT_TRUE(got) << code << ": " << got.error().text;
    EXPECT_EQ(*got, "arrived") << code;
  }
}

TEST_F(HttpTest, OtherRedirectsAndRedirectsWithoutLocationAreTheFinalPage) {
  // These statuses come with a Location as well, yet the response's own body is returned as the
  // page and the Location is not fetched.
  for (const char* code : {"300", "305", "306"}) {
    auto got = fetch(std::string("/to?code=") + code + "&loc=" + pct("/text?body=no"));
    ASSERT_TRUE(got) << code << ": " << got.error().text;
    EXPECT_EQ(*got, "redirect body") << code;
  }
  // A 302 without a Location leaves nowhere to go, so it too is returned as the page and is not an
  // error.
  auto bare = fetch("/to?code=302");
  ASSERT_TRUE(bare) << bare.error().text;
  EXPECT_EQ(*bare, "redirect body");
}

TEST_F(HttpTest, NineRedirectsAreFollowedAndTheTenthIsRefused) {
  // The server counts n down by one at each hop. From 9, the ninth redirect leads to the final
  // page; from 10, the tenth response points to n=0, and that step is refused.
  auto nine = fetch("/redirect?n=9");
  ASSERT_TRUE(nine) << nine.error().text;
  EXPECT_EQ(*nine, "arrived");
  // The error names the refused Location as the server wrote it, not resolved.
  EXPECT_EQ(errorOf("/redirect?n=10"),
            "Get \"/redirect?n=0&code=302\": stopped after 10 redirects");
}

TEST_F(HttpTest, LocationsResolveAgainstTheCurrentHop) {
  // An address that starts with "//" names a host and takes its scheme from the current hop.
  const std::string netPath = "//127.0.0.1:" + std::to_string(server_->port()) + "/text?body=np";
  const struct {
    std::string loc, body;
  } cases[] = {
      {"text?body=relative", "relative"},
      {"./text?body=dot", "dot"},
      {netPath, "np"},
      {at("/text?body=absolute"), "absolute"},
      {"/to?code=301&loc=" + pct("text?body=twice"), "twice"},
  };
  for (const auto& c : cases) {
    // In the last case the first hop leads to another redirect whose Location is relative, so it
    // has to be resolved against that second address.
    auto got = fetch("/to?code=302&loc=" + pct(c.loc));
    ASSERT_TRUE(got) << c.loc << ": " << got.error().text;
    EXPECT_EQ(*got, c.body) << c.loc;
  }
}

TEST_F(HttpTest, LocationsGoOutWithTheirOwnTargetBytes) {
  // "..\x" is not a step up to the parent folder, since a backslash is no separator here: it goes
  // out as "..%5Cx" under /echo. Escapes already present, such as %5c%41, keep their letter case
  // and are not decoded, and a fragment is never sent.
  const struct {
    std::string loc, requestLine;
  } cases[] = {
      // A backslash is percent-encoded like the other bytes that cannot stand in a path.
      {"/echo/a\\b", "GET /echo/a%5Cb HTTP/1.1"},
      {"/echo?q=a\\b", "GET /echo?q=a%5Cb HTTP/1.1"},
      {"echo/..\\x", "GET /echo/..%5Cx HTTP/1.1"},
      // An empty query keeps its question mark.
      {"/echo?", "GET /echo? HTTP/1.1"},
      {"/echo?#top", "GET /echo? HTTP/1.1"},
      {"/echo/%5c%41", "GET /echo/%5c%41 HTTP/1.1"},
      // Raw UTF-8 is escaped in upper-case hexadecimal, as every escape the program makes.
      {"/echo/\u00fcber", "GET /echo/%C3%BCber HTTP/1.1"},
      {"/echo?q=\u00fcber#\u00fc", "GET /echo?q=%C3%BCber HTTP/1.1"},
  };
  for (const auto& c : cases) {
    auto got = fetch("/to?code=302&loc=" + pct(c.loc));
    ASSERT_TRUE(got) << c.loc << ": " << got.error().text;
    // Only the request line is compared, because the rest of the head includes a Referer that
    // differs from case to case.
    EXPECT_EQ(got->substr(0, got->find("\r\n")), c.requestLine) << c.loc;
  }
  // An address asked for directly is escaped in the same way as one from a Location.
  auto direct = fetch("/echo/\u00fcber");
  ASSERT_TRUE(direct) << direct.error().text;
  EXPECT_TRUE(direct->starts_with("GET /echo/%C3%BCber HTTP/1.1\r\n")) << *direct;
}

TEST_F(HttpTest, NoRequestCarriesCredentialsFromAUrl) {
  const std::string hostPort = "127.0.0.1:" + std::to_string(server_->port());
  // A redirect with a relative Location, used as the second hop in the last case below.
  const std::string hop = "/to?code=302&loc=" + pct("/echo");
  // The expected Referers of the first two cases still hold the user name, but only as
  // percent-encoded text inside the query of the address asked for. What must be missing is the
  // user part of an address itself.
  const struct {
    std::string first;  // the address asked for
    std::string head;   // the request head /echo then sees, exactly
  } cases[] = {
      {"/to?code=302&loc=" + pct("http://user:secret@" + hostPort + "/echo"),
       head("GET /echo HTTP/1.1", hostPort,
            at("/to?code=302&loc=" + pct("http://user:secret@" + hostPort + "/echo")))},
      {"/to?code=301&loc=" + pct("//user@" + hostPort + "/echo"),
       head("GET /echo HTTP/1.1", hostPort,
            at("/to?code=301&loc=" + pct("//user@" + hostPort + "/echo")))},
      // A relative hop after one with credentials inherits none, nor does its Referer.
      {"/to?code=307&loc=" + pct("http://user:secret@" + hostPort + hop),
       head("GET /echo HTTP/1.1", hostPort, at(hop))},
  };
  for (const auto& c : cases) {
    auto got = fetch(c.first);
    ASSERT_TRUE(got) << c.first << ": " << got.error().text;
    // Comparing the whole head also rules out an Authorization header made from the user name and
    // password.
    EXPECT_EQ(*got, c.head) << c.first;
  }
  // Nor an address that was asked for with them.
  Client client;
  auto direct = client.get(Deadline(20s), "http://user:secret@" + hostPort + "/echo");
  ASSERT_TRUE(direct) << direct.error().text;
  EXPECT_EQ(*direct, head("GET /echo HTTP/1.1", hostPort));
}

TEST_F(HttpTest, ErrorsNameAHopWithoutItsCredentials) {
  // Nothing listens on this port, so each address built on it fails to connect and gives an error
  // that names it.
  const std::string dead = "127.0.0.1:" + std::to_string(testing::closedPort());
  const std::string hostPort = "127.0.0.1:" + std::to_string(server_->port());
  // Leads to a Location that does not parse. Reached through an address with credentials, it shows
  // how the hop that sent the bad Location is named.
  const std::string badFrom = "/to?code=302&loc=" + pct("/x%zz");

  std::string err = errorOf("/to?code=302&loc=" + pct("http://user:secret@" + dead + "/x"));
  EXPECT_TRUE(err.starts_with("Get \"http://" + dead + "/x\": ")) << err;
  EXPECT_EQ(err.find("secret"), std::string::npos) << err;

  Client client;
  auto direct = client.get(Deadline(20s), "http://user:secret@" + dead + "/x");
  ASSERT_FALSE(direct);
  EXPECT_TRUE(direct.error().text.starts_with("Get \"http://" + dead + "/x\": "))
      << direct.error().text;

  EXPECT_EQ(errorOf("/to?code=302&loc=" + pct("http://user:secret@" + hostPort + badFrom)),
            "Get \"" + at(badFrom) +
                "\": failed to parse Location header \"/x%zz\": invalid URL escape \"%zz\"");
  // The refused tenth Location is named as the server wrote it.
  const std::string tenth = "http://user:secret@" + hostPort + "/echo";
  EXPECT_EQ(errorOf("/redirect?n=10&last=" + pct(tenth)),
            "Get \"" + tenth + "\": stopped after 10 redirects");
}

TEST_F(HttpTest, StatusErrorAfterRedirectsNamesTheAddressAskedFor) {
  // Three addresses nested in one another: the inner ones are encoded once more at each level, and
  // the server decodes one level per hop.
  const std::string first =
      "/to?code=301&loc=" +
      pct("/to?code=302&loc=" + pct("/text?line=" + pct("HTTP/1.1 404 Not Found")));
  // A status error names the address the caller asked for, while the "Get" errors in the
  // neighbouring tests name the hop that failed.
  EXPECT_EQ(errorOf(first), at(first) + " returned 404 Not Found");
}

TEST_F(HttpTest, BadLocationNamesTheHopThatSentIt) {
  // The second hop sends the Location that does not parse, so the error must show this address and
  // not the first one.
  const std::string second = "/to?code=302&loc=" + pct("http://[::1");
  const std::string first = "/to?code=301&loc=" + pct(second);
  EXPECT_EQ(errorOf(first), "Get \"" + at(second) +
                                "\": failed to parse Location header \"http://[::1\": Bad IPv6 "
                                "address");
}

TEST_F(HttpTest, LocationWithoutAnAuthorityAfterTheSchemeHasNoHost) {
  // Each would otherwise take a path segment for the host, here the test server itself.
  const std::string hostPort = "127.0.0.1:" + std::to_string(server_->port());
  // One, three or no slashes after the scheme, a scheme in capitals, nothing after the slashes,
  // and backslashes in their place: none of these gives a host, and each must fail before a
  // connection is tried.
  for (const std::string& loc :
       {"http:/" + hostPort + "/echo", "http:///" + hostPort + "/echo",
        "HTTP:/" + hostPort + "/echo", "https:/" + hostPort + "/echo", "http:" + hostPort + "/echo",
        std::string("http://"), std::string("https:///"), "http:\\\\" + hostPort + "\\echo"}) {
    const std::string path = "/to?code=302&loc=" + pct(loc);
    std::string quoted;
    // The error shows the Location as a quoted string with each backslash doubled, so the expected
    // text is built the same way.
    for (const char ch : loc) quoted += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    EXPECT_EQ(errorOf(path), "Get \"" + at(path) + "\": failed to parse Location header \"" +
                                 quoted + "\": No host part in the URL")
        << loc;
  }
}

TEST_F(HttpTest, LocationWithAnInvalidPercentEscapeDoesNotParse) {
  // The escape column is what the error quotes: the percent sign and up to two characters after
  // it, fewer at the end of the text. A valid escape earlier on is passed over, so "/ok%41/%g1"
  // reports "%g1". The fragment and the host are checked too.
  const struct {
    std::string loc, escape;
  } cases[] = {
      {"/cpu.php?cpu=%zz", "%zz"},
      {"/cpu.php?cpu=%", "%"},
      {"/x%4", "%4"},
      {"/a%2", "%2"},
      {"/ok%41/%g1", "%g1"},
      {"/p#frag%", "%"},
      {"http://127.0.0.1%/x", "%/x"},
  };
  for (const auto& c : cases) {
    const std::string path = "/to?code=302&loc=" + pct(c.loc);
    EXPECT_EQ(errorOf(path), "Get \"" + at(path) + "\": failed to parse Location header \"" +
                                 c.loc + "\": invalid URL escape \"" + c.escape + "\"")
        << c.loc;
  }
}

TEST_F(HttpTest, OtherSchemeLocationsAreRefusedNotFetched) {
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(server_->port()) + "/x";
  // The shown column is the address as the error prints it. It differs from the Location only in
  // the scheme, which is turned to lower case: "JavaScript:" becomes "javascript:".
  const struct {
    std::string loc, shown, scheme;
  } cases[] = {
      {"file:///etc/passwd", "file:///etc/passwd", "file"},
      {ftp, ftp, "ftp"},
      // Valid URIs with no authority: they parse, and are refused for their scheme.
      {"data:text/plain;base64,aGk=", "data:text/plain;base64,aGk=", "data"},
      {"javascript:alert(1)", "javascript:alert(1)", "javascript"},
      {"JavaScript:alert(1)", "javascript:alert(1)", "javascript"},
      {"mailto:someone@example.com", "mailto:someone@example.com", "mailto"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf("/to?code=307&loc=" + pct(c.loc)),
              "Get \"" + c.shown + "\": unsupported protocol scheme \"" + c.scheme + "\"")
        << c.loc;
  }
}

TEST_F(HttpTest, LongRedirectBodyIsLeftUnread) {
  // The redirect's own body never ends, so waiting for it would use up the 5 s limit. Arriving at
  // the target shows that the rest was abandoned.
  auto got = fetch("/to?code=302&drain=endless&loc=" + pct("/text?body=ok"), perRequest(5s));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, "ok");
}

// ---- Time limits -------------------------------------------------------------------------

TEST_F(HttpTest, PerRequestLimitBeforeTheHeaders) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf("/stall-head?ms=5000", perRequest(300ms)),
            "Get \"" + at("/stall-head?ms=5000") +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  // Less than the 5 s stall, so the limit ended the request and not the server's late answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(HttpTest, OverallDeadlineBeforeTheHeaders) {
  // 300 ms left is less than the 15 s limit, so only the deadline bounds the request.
  EXPECT_EQ(errorOf("/stall-head?ms=5000", {}, 300ms),
            "Get \"" + at("/stall-head?ms=5000") + "\": context deadline exceeded");
}

TEST_F(HttpTest, PerRequestLimitWhileReadingTheBody) {
  // Once the body is being read, the error carries no "Get" and no address, and its note speaks of
  // reading the body instead of awaiting headers.
  EXPECT_EQ(errorOf("/stall-body?ms=5000", perRequest(300ms)),
            "context deadline exceeded (Client.Timeout or context cancellation while reading "
            "body)");
}

TEST_F(HttpTest, OverallDeadlineWhileReadingTheBody) {
  // The overall deadline gives the bare text, without the Client.Timeout note of the per-request
  // limit.
  EXPECT_EQ(errorOf("/stall-body?ms=5000", {}, 300ms), "context deadline exceeded");
}

TEST_F(HttpTest, LimitPassingInTheBodyOfAnErrorStatusIsAReadFailure) {
  // The 500 has already been received when the limit passes, but a body that could not be read
  // outranks the status in the error.
  EXPECT_EQ(errorOf("/stall-body?ms=5000&line=" + pct("HTTP/1.1 500 Internal Server Error"),
                    perRequest(300ms)),
            "context deadline exceeded (Client.Timeout or context cancellation while reading "
            "body)");
}

TEST_F(HttpTest, PerRequestLimitCoversEveryHop) {
  const std::string second = "/stall-head?ms=5000";
  // The first hop is answered and the limit passes during the second, so the error names the
  // second address.
  EXPECT_EQ(errorOf("/to?code=302&loc=" + pct(second), perRequest(400ms)),
            "Get \"" + at(second) +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
}

TEST_F(HttpTest, PerRequestLimitIsArmedOnlyWithMoreThanItLeft) {
  // 1 s limit, 600 ms deadline: not armed, so the deadline passes first and there is no note.
  EXPECT_EQ(errorOf("/stall-head?ms=5000", perRequest(1s), 600ms),
            "Get \"" + at("/stall-head?ms=5000") + "\": context deadline exceeded");
  // 300 ms limit, 10 s deadline: armed.
  EXPECT_TRUE(errorOf("/stall-head?ms=5000", perRequest(300ms), 10s)
                  .ends_with("(Client.Timeout exceeded while awaiting headers)"));
}

TEST_F(HttpTest, PassedOrCancelledDeadlineFailsAtOnce) {
  Client client;
  // A negative time makes a deadline that has passed before the fetch begins.
  const Deadline passed(-1s);
  auto got = client.get(passed, at("/echo"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Get \"" + at("/echo") + "\": context deadline exceeded");

  Deadline cancelled(20s);
  cancelled.cancel();
  // A cancelled deadline has its own wording, so a caller can tell it from one that ran out. The
  // same client is used throughout to show that such a failure leaves it usable.
  got = client.get(cancelled, at("/echo"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Get \"" + at("/echo") + "\": context canceled");

  auto count = client.get(Deadline(20s), at("/stats"));
  ASSERT_TRUE(count) << count.error().text;
  EXPECT_EQ(*count, "1");  // only this last request connected
}

// The status line's feed: told the host, port and path (no query) of each hop while it
// waits, again and again while one hop stalls.
TEST_F(HttpTest, OnWaitIsToldTheHopInFlightWhileItWaits) {
  std::vector<std::string> pages;
  ClientOptions options;
  // The callback holds a reference to pages, which must outlive the client. That holds here, as
  // fetch destroys its client before it returns.
  options.onWait = [&pages](std::string_view page) { pages.emplace_back(page); };
  const std::string stall = "/stall-head?ms=800";
  auto got = fetch("/to?code=302&loc=" + pct(stall), std::move(options));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, "late");

  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  // Folds runs of the same address into one entry: /to, /stall-head, /stall-head becomes /to,
  // /stall-head. The number of calls depends on timing, but the order of the hops does not.
  std::vector<std::string> hops;
  for (const auto& page : pages) {
    if (hops.empty() || hops.back() != page) hops.push_back(page);
  }
  EXPECT_EQ(hops, (std::vector<std::string>{host + "/to", host + "/stall-head"}));
  // At most 250 ms between calls: an 800 ms stall is told of more than twice.
  EXPECT_GT(std::count(pages.begin(), pages.end(), host + "/stall-head"), 2);
}

}  // namespace
}  // namespace rigscout::http
