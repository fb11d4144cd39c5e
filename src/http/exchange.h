#pragma once
// One request and its response as libcurl's callbacks see them: the status line, the headers
// the fetcher acts on (Location, Content-Encoding, Content-Length, Transfer-Encoding), the
// response heads it refuses (invalid framing, a transfer coding it does not read, too large), the
// body handed to the BodyReader, a redirect's own body drained and dropped, and when a TLS
// handshake is under way.

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/body.h"
#include "http/h2_hooks.h"
#include "lookup/fetcher.h"
#include "scrape/blocked.h"

namespace rigscout::http {

// Of a redirect's own body this much is read and dropped, so that a small one leaves its
// connection reusable; a longer one is abandoned together with its connection.
inline constexpr std::size_t kRedirectBodyDrain = 2048;

// A response head (status line and header lines) may be this long, and the response heads of
// one request (interim ones included) may hold this many header fields; a larger one is refused,
// on HTTP/1.x and HTTP/2 alike. libcurl refuses a header line of 100 KiB or more by itself, and
// libcurl 8 more than 5,000 fields, which no option lifts.
inline constexpr std::size_t kMaxResponseHead = 262144;
inline constexpr std::size_t kMaxResponseFields = 5000;

struct Exchange {
  std::string statusText;  // HTTP/1.x: the status line after the version, as written
  int code = 0;
  bool http2 = false;   // HTTP/2 or HTTP/3: no reason phrase on the wire
  bool http10 = false;  // the status line said HTTP/1.0
  std::optional<std::string> location;
  std::optional<std::string> contentEncoding;
  std::optional<std::size_t> contentLength;
  std::string contentLengthText;  // the Content-Length as the server wrote it first
  std::string transferEncoding;   // every Transfer-Encoding value, joined by ", "
  std::size_t headBytes = 0;      // of the current response head so far
  std::size_t headFields = 0;     // header fields of this request's heads so far
  Expected<void> head;            // the response head's check: why it was refused
  bool headersDone = false;       // the head of the final (non-1xx) response is complete
  bool follow = false;            // a redirect that is followed: its body is dropped
  std::size_t drained = 0;
  std::size_t received = 0;  // body bytes of the final response off the wire, before decoding
  // Changes whenever a callback takes in bytes of a response (a head's count starts again with
  // each head, so a change, not the figure, tells).
  std::size_t bytesIn() const { return headBytes + drained + received; }
  bool stoppedByUs = false;  // the transfer was ended on purpose: cap reached or body dropped
  // The anti-bot test, which the body reader runs on the body as it arrives (declared first,
  // so that the reader and its thread go before it).
  scrape::BlockedTest blocked;
  BodyReader body;
  lookup::BodyWatcher* watcher = nullptr;  // shown the final body while it arrives, when set
  H2Stream h2{kMaxResponseHead, kMaxResponseFields};  // what an HTTP/2 session saw

  lookup::Deadline::Clock::time_point tlsStart{};
  bool tlsPending = false;  // a TLS handshake has begun and the request is not yet sent

  // libcurl sends a request again on a fresh connection when the first attempt got no answer
  // on a reused one (or its HTTP/2 stream was refused); get decides itself when a request is
  // sent again (replayable()), so libcurl's own second attempt is stopped before it connects or
  // sends.
  int requestsStarted = 0;
  int socketsOpened = 0;          // before the request was sent
  bool reusedConnection = false;  // the request went out on a connection made before
  bool repeatRefused = false;
  const char* errorBuffer = nullptr;  // libcurl's error text, owned by the client
  std::string firstAttemptError;      // that text when the repeat was refused

  // Ready for a new request.
  void reset();
  // The body of the final response, once the watcher has let go of it.
  std::string takeBody();
  // Ready for a new response head (after an interim 1xx response, or for a new request).
  void beginResponse();

  // Why the response head failed, when the transfer ended with result before the head was
  // complete and the head itself was at fault (on HTTP/1.x or HTTP/2), or when an HTTP/2 session
  // was given up for a flood of frames; success otherwise.
  Expected<void> checkHead(CURLcode result) const;
  // True when libcurl's error text for the transfer holds text.
  bool errorMentions(std::string_view text) const;
  // Why the first attempt failed, when libcurl wanted to repeat it.
  std::string repeatCause() const;
  // True when the request, which ended with result, went out on a reused connection and the
  // server provably did not process it, so that it may be sent once more on a fresh one: over
  // HTTP/1.x the connection ended (closed or reset) before the first byte of a response; over
  // HTTP/2 the stream was refused (REFUSED_STREAM, or above a GOAWAY's last stream id).
  bool replayable(CURLcode result) const;
  // Why the stream ended before the response did (HTTP/2: a reset from the server before the
  // end of the stream, unless the body had all its announced length); success otherwise.
  Expected<void> checkStreamWhole() const;
};

bool isRedirectCode(int code);

// The libcurl callbacks; user is the Exchange.
size_t onHeader(char* data, size_t size, size_t count, void* user);
size_t onBody(char* data, size_t size, size_t count, void* user);
// Called just before a TLS handshake starts.
CURLcode onTlsStart(CURL* easy, void* sslctx, void* user);
// Called once the connection is ready and the request is about to be sent.
int onRequestReady(void* user, char* remoteIp, char* localIp, int remotePort, int localPort);
// Opens each socket libcurl connects with.
curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address);

}  // namespace rigscout::http
