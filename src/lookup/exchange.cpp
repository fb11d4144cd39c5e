// The curl callbacks that fill an Exchange (see exchange.h).
#include "lookup/exchange.h"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "lookup/ascii.h"
#include "text/quote.h"

namespace rigscout::lookup {

namespace {

constexpr std::string_view kHeadTooLarge = "response header too large: more than 65536 bytes";
constexpr std::string_view kHeadUndecodable =
    "response header too large or malformed: HTTP/2 header compression error (header fields "
    "over 65536 bytes are refused)";

// A Content-Length value: one decimal number, or a list of the same number repeated
// ("42, 42"), that fits in 63 bits as libcurl's sizes do.
enum class Length { Valid, Invalid, OutOfRange };
Length parseContentLength(std::string_view value, std::size_t& out) {
  std::optional<std::uint64_t> first;
  for (;;) {
    const std::size_t comma = value.find(',');
    const std::string_view item = trimHeaderValue(value.substr(0, comma));
    if (item.empty() ||
        !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return Length::Invalid;
    }
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    if (ec != std::errc() || n > static_cast<std::uint64_t>(INT64_MAX)) return Length::OutOfRange;
    if (first && *first != n) return Length::Invalid;
    first = n;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  out = static_cast<std::size_t>(*first);
  return Length::Valid;
}

}  // namespace

void Exchange::reset() {
  if (watcher != nullptr) watcher->release();  // the body is about to be cleared
  beginResponse();
  headError.reset();
  body.reset();
  blocked.reset();
  stoppedByUs = false;
  tlsPending = false;
  requestsStarted = 0;
  repeatRefused = false;
  firstAttemptError.clear();
  h2.reset();
}

void Exchange::beginResponse() {
  statusText.clear();
  code = 0;
  http2 = false;
  location.reset();
  contentEncoding.reset();
  contentLength.reset();
  contentLengthText.clear();
  headBytes = 0;
  headersDone = false;
  follow = false;
  drained = 0;
  received = 0;
}

std::optional<std::string> Exchange::headFailure(CURLcode result) const {
  if (headError) return headError;
  if (h2.headTooLarge) return std::string(kHeadTooLarge);
  if (h2.headUndecodable) return std::string(kHeadUndecodable);
  // libcurl's only failure for lack of memory between a response's status line and the end of
  // its head: a header line too long for its buffer.
  if (result == CURLE_OUT_OF_MEMORY && !statusText.empty() && !headersDone) {
    return std::string(kHeadTooLarge);
  }
  return std::nullopt;
}

std::string Exchange::repeatCause() const {
  if (auto reset = h2.resetCause()) return *reset;
  if (!firstAttemptError.empty()) return firstAttemptError;
  // What a fresh connection that closes without a word gives.
  return "Empty reply from server";
}

std::optional<std::string> Exchange::streamCut() const {
  if (headersDone && !follow && contentLength && received == *contentLength) return std::nullopt;
  return h2.resetCause();
}

bool isRedirectCode(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (ex.headersDone) return n;  // trailers after the body

  if (line.starts_with("HTTP/")) {
    ex.beginResponse();
    ex.headBytes = n;
    std::string_view rest = line;
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    if (rest.ends_with('\r')) rest.remove_suffix(1);
    ex.http2 = rest.starts_with("HTTP/2") || rest.starts_with("HTTP/3");
    const auto space = rest.find(' ');
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    ex.statusText = std::string(rest);
    for (std::size_t i = 0; i < 3 && i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
      ex.code = ex.code * 10 + (rest[i] - '0');
    }
    return n;
  }

  ex.headBytes += n;
  if (ex.headBytes > kMaxResponseHead) {
    ex.headError = kHeadTooLarge;
    return 0;
  }

  if (line == "\r\n" || line == "\n") {
    if (ex.code < 200) return n;  // an interim 1xx response; the final one follows
    ex.headersDone = true;
    ex.follow = isRedirectCode(ex.code) && ex.location && !ex.location->empty();
    if (!ex.follow) {
      // Only a response whose one coding is gzip is decoded; anything else stays as sent.
      const bool gzip = ex.contentEncoding && asciiEqualFold(*ex.contentEncoding, "gzip");
      ex.body.start(gzip, ex.contentLength);
      ex.blocked.reset();
      if (ex.watcher != nullptr) ex.watcher->begin();
    }
    return n;
  }

  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trimHeaderValue(line.substr(colon + 1));
  if (asciiEqualFold(name, "location") && !ex.location) {
    ex.location = std::string(value);
  } else if (asciiEqualFold(name, "content-encoding") && !ex.contentEncoding) {
    ex.contentEncoding = std::string(value);
  } else if (asciiEqualFold(name, "content-length")) {
    // Framing that cannot be trusted is an unrecoverable error (RFC 9112, section 6.3): the
    // body could end anywhere.
    std::size_t len = 0;
    switch (parseContentLength(value, len)) {
      case Length::Invalid:
        ex.headError = "malformed HTTP response: invalid Content-Length " + text::quote(value);
        return 0;
      case Length::OutOfRange:
        ex.headError =
            "malformed HTTP response: Content-Length " + text::quote(value) + " out of range";
        return 0;
      case Length::Valid:
        break;
    }
    if (ex.contentLength && *ex.contentLength != len) {
      ex.headError = "malformed HTTP response: conflicting Content-Length values " +
                     text::quote(ex.contentLengthText) + " and " + text::quote(value);
      return 0;
    }
    if (!ex.contentLength) ex.contentLengthText = std::string(value);
    ex.contentLength = len;
  }
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (ex.follow) {
    ex.drained += n;
    if (ex.drained > kRedirectBodyDrain) {
      ex.stoppedByUs = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }
  ex.received += n;
  if (ex.watcher != nullptr && !ex.body.keepsPlace(n)) ex.watcher->release();
  if (!ex.body.write(data, n)) {
    ex.stoppedByUs = ex.body.full();
    return CURL_WRITEFUNC_ERROR;
  }
  ex.blocked.grew(ex.body.text());
  if (ex.watcher != nullptr) ex.watcher->grew(ex.body.text());
  return n;
}

std::string Exchange::takeBody() {
  if (watcher != nullptr) watcher->release();
  return body.take();
}

CURLcode onTlsStart(CURL* /*easy*/, void* /*sslctx*/, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.tlsStart = Deadline::Clock::now();
  ex.tlsPending = true;
  return CURLE_OK;
}

namespace {

void refuseRepeat(Exchange& ex) {
  ex.repeatRefused = true;
  if (ex.errorBuffer != nullptr && ex.firstAttemptError.empty()) {
    ex.firstAttemptError = ex.errorBuffer;
  }
}

}  // namespace

int onRequestReady(void* user, char* /*remoteIp*/, char* /*localIp*/, int /*remotePort*/,
                   int /*localPort*/) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.tlsPending = false;
  if (ex.requestsStarted++ > 0) {
    refuseRepeat(ex);
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

curl_socket_t onOpenSocket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address) {
  auto& ex = *static_cast<Exchange*>(user);
  // Every connection a request needs is made before it is sent; one made after that is for a
  // repeat.
  if (ex.requestsStarted > 0) {
    refuseRepeat(ex);
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace rigscout::lookup
