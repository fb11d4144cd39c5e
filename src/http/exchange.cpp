// The curl callbacks that fill an Exchange (see exchange.h).
#include "http/exchange.h"

#include <nghttp2/nghttp2.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "http/ascii.h"
#include "text/quote.h"

namespace rigscout::http {

namespace {

// What libcurl returns for one of its buffers over its limit: CURLE_OUT_OF_MEMORY, and from
// 8.6 on CURLE_TOO_LARGE.
bool isBufferLimit(CURLcode code) {
#if LIBCURL_VERSION_NUM >= 0x080600
  if (code == CURLE_TOO_LARGE) return true;
#endif
  return code == CURLE_OUT_OF_MEMORY;
}

constexpr std::string_view kHeadTooLarge = "response header too large: more than 262144 bytes";
constexpr std::string_view kTooManyFields = "response header too large: more than 5000 fields";
constexpr std::string_view kLineTooLong =
    "response header too large: a header line of 100 KiB or more";
constexpr std::string_view kBadStatusLine = "malformed HTTP response: invalid status line";
constexpr std::string_view kFlooded =
    "HTTP/2 flood: the server sent more PING or SETTINGS frames than the connection "
    "acknowledges";
constexpr std::string_view kTooManyFrames =
    "response header too large: an HTTP/2 header block in more than 9 frames";
constexpr std::string_view kHeadUndecodable =
    "response header too large or malformed: HTTP/2 header compression error (header fields "
    "over 65536 bytes are refused)";

// The cause for a response whose body comes in a transfer coding the fetcher does not read.
std::string unreadCoding(std::string_view coding) {
  return "unsupported transfer coding " + text::quote(coding) +
         ": chunked is the only transfer coding read";
}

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

// Why a Transfer-Encoding list (RFC 9110, section 5.6.1: empty elements aside) is refused;
// success when it is chunked alone, the one transfer coding libcurl reads without being asked to
// decode. Any other coding would hand its encoded bytes over as the page. "identity" is none
// (RFC 9112, section 6.3 makes a message with it and a Content-Length an error), and the coding
// named is the first other than chunked and identity, the one libcurl 8 names when it refuses
// the list itself (see Exchange::checkHead); identity only when there is no other.
Expected<void> checkTransferCodings(std::string_view list) {
  const std::string whole(list);
  int chunked = 0;
  std::optional<std::string_view> identity;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view item = trimHeaderValue(list.substr(0, comma));
    if (asciiEqualFold(item, "chunked")) {
      ++chunked;
    } else if (asciiEqualFold(item, "identity")) {
      if (!identity) identity = item;
    } else if (!item.empty()) {
      return fail(unreadCoding(item));
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (identity) return fail(unreadCoding(*identity));
  if (chunked == 1) return {};
  return fail("malformed HTTP response: invalid Transfer-Encoding " + text::quote(whole));
}

}  // namespace

void Exchange::reset() {
  if (watcher != nullptr) watcher->release();  // the body is about to be cleared
  beginResponse();
  head = {};
  headFields = 0;
  body.reset();
  blocked.reset();
  stoppedByUs = false;
  tlsPending = false;
  requestsStarted = 0;
  socketsOpened = 0;
  reusedConnection = false;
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
  transferEncoding.clear();
  http10 = false;
  headBytes = 0;
  headersDone = false;
  follow = false;
  drained = 0;
  received = 0;
}

bool Exchange::errorMentions(std::string_view text) const {
  return errorBuffer != nullptr &&
         std::string_view(errorBuffer).find(text) != std::string_view::npos;
}

Expected<void> Exchange::checkHead(CURLcode result) const {
  if (!head) return head;
  if (h2.headTooLarge) return fail(std::string(kHeadTooLarge));
  if (h2.tooManyFields) return fail(std::string(kTooManyFields));
  if (h2.headUndecodable) return fail(std::string(kHeadUndecodable));
  // libcurl 8 refuses a status line that is not "HTTP/1.x", one space and three digits (RFC 9112
  // gives one space after the version) before any callback sees it.
  if (result == CURLE_UNSUPPORTED_PROTOCOL && requestsStarted > 0 && statusText.empty() &&
      !headersDone) {
    return fail(std::string(kBadStatusLine));
  }
  // nghttp2 ends a session whose unsent acknowledgements of PING and SETTINGS frames pile up
  // (libcurl 8 reads a whole burst before it sends any), and says so only in the text libcurl
  // passes on.
  if (errorMentions(nghttp2_strerror(NGHTTP2_ERR_FLOODED))) return fail(std::string(kFlooded));
  // nghttp2 takes a header block in a HEADERS frame and at most 8 CONTINUATION frames, and ends
  // the session on the next one; it says so only in the text libcurl passes on.
  if (h2.headBytes > 0 && !h2.bodyStarted &&
      errorMentions(nghttp2_strerror(NGHTTP2_ERR_TOO_MANY_CONTINUATIONS))) {
    return fail(std::string(kTooManyFrames));
  }
  // libcurl's own limits between a response's status line and the end of its head: a header line
  // too long for its buffer (CURLE_OUT_OF_MEMORY in libcurl 7, CURLE_TOO_LARGE in 8), and in
  // libcurl 8 more fields than it keeps, met before the program's own count sees the next one.
  if (isBufferLimit(result) && !statusText.empty() && !headersDone) {
    return fail(std::string(headFields >= kMaxResponseFields ? kTooManyFields : kLineTooLong));
  }
  // libcurl 8 refuses a transfer coding other than chunked at its header line, before the line
  // reaches onHeader, in a message that names the coding in parentheses ("Unsolicited
  // Transfer-Encoding (gzip) found"); the cause is then the one onHeader gives.
  if (result == CURLE_BAD_CONTENT_ENCODING && !statusText.empty() && !headersDone &&
      errorBuffer != nullptr) {
    const std::string_view message(errorBuffer);
    const std::size_t open = message.find('(');
    const std::size_t close = message.find(')', open);
    if (message.find("Transfer-Encoding") != std::string_view::npos &&
        close != std::string_view::npos && close > open + 1) {
      return fail(unreadCoding(message.substr(open + 1, close - open - 1)));
    }
  }
  return {};
}

std::string Exchange::repeatCause() const {
  if (auto whole = h2.checkNotReset(); !whole) return whole.error().text;
  if (!firstAttemptError.empty()) return firstAttemptError;
  // What a fresh connection that closes without a word gives.
  return "Empty reply from server";
}

bool Exchange::replayable(CURLcode result) const {
  if (!reusedConnection || requestsStarted == 0 || !checkHead(result)) return false;
  if (h2.refused) return true;
  if (h2.onHttp2) return false;  // an HTTP/2 stream ended otherwise: the server may have it
  const bool noResponse = statusText.empty() && headBytes == 0 && code == 0;
  const bool connectionEnded = result == CURLE_GOT_NOTHING || result == CURLE_RECV_ERROR ||
                               result == CURLE_SEND_ERROR || repeatRefused;
  return noResponse && connectionEnded;
}

Expected<void> Exchange::checkStreamWhole() const {
  if (headersDone && !follow && contentLength && received == *contentLength) return {};
  return h2.checkNotReset();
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
    ex.http10 = rest.starts_with("HTTP/1.0 ");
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
    ex.head = fail(std::string(kHeadTooLarge));
    return 0;
  }
  // A field line; a line that starts with white space continues the one before it.
  if (line != "\r\n" && line != "\n" && line[0] != ' ' && line[0] != '\t' &&
      ++ex.headFields > kMaxResponseFields) {
    ex.head = fail(std::string(kTooManyFields));
    return 0;
  }

  if (line == "\r\n" || line == "\n") {
    if (ex.code < 200) return n;  // an interim 1xx response; the final one follows
    if (!ex.transferEncoding.empty()) {
      ex.head = checkTransferCodings(ex.transferEncoding);
      if (!ex.head) return 0;
    }
    ex.headersDone = true;
    ex.follow = isRedirectCode(ex.code) && ex.location && !ex.location->empty();
    if (!ex.follow) {
      // Only a response whose one coding is gzip is decoded; anything else stays as sent.
      const bool gzip = ex.contentEncoding && asciiEqualFold(*ex.contentEncoding, "gzip");
      ex.body.start(gzip, ex.contentLength, &ex.blocked);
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
  } else if (asciiEqualFold(name, "transfer-encoding")) {
    if (!ex.transferEncoding.empty()) ex.transferEncoding += ", ";
    ex.transferEncoding += value;
  } else if (asciiEqualFold(name, "content-encoding") && !ex.contentEncoding) {
    ex.contentEncoding = std::string(value);
  } else if (asciiEqualFold(name, "content-length")) {
    // Framing that cannot be trusted is an unrecoverable error (RFC 9112, section 6.3): the
    // body could end anywhere.
    std::size_t len = 0;
    switch (parseContentLength(value, len)) {
      case Length::Invalid:
        ex.head = fail("malformed HTTP response: invalid Content-Length " + text::quote(value));
        return 0;
      case Length::OutOfRange:
        ex.head =
            fail("malformed HTTP response: Content-Length " + text::quote(value) + " out of range");
        return 0;
      case Length::Valid:
        break;
    }
    if (ex.contentLength && *ex.contentLength != len) {
      ex.head = fail("malformed HTTP response: conflicting Content-Length values " +
                     text::quote(ex.contentLengthText) + " and " + text::quote(value));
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
  if (ex.watcher != nullptr) {
    ex.watcher->grew(ex.body.text());
    // What neither the watcher nor the anti-bot test reads again need not stay in memory.
    ex.body.giveBack(ex.watcher->finishedWith());
  }
  return n;
}

std::string Exchange::takeBody() {
  if (watcher != nullptr) watcher->release();
  return body.take();
}

CURLcode onTlsStart(CURL* /*easy*/, void* /*sslctx*/, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.tlsStart = lookup::Deadline::Clock::now();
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
  if (ex.requestsStarted == 0) ex.reusedConnection = ex.socketsOpened == 0;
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
  ++ex.socketsOpened;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace rigscout::http
