#include "lookup/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "text/case.h"
#include "text/quote.h"
#include "text/space.h"

namespace rigscout::lookup {

namespace {

using Clock = Deadline::Clock;

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126 "
    "Safari/537.36 rigscout/0.1";
constexpr std::string_view kAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";

// Requests per get: the first one and at most nine redirects.
constexpr int kMaxRequests = 10;
// Of a redirect's own body this much is read and dropped, so that a small one leaves its
// connection reusable; a longer one is abandoned together with its connection.
constexpr std::size_t kRedirectBodyDrain = 2048;

constexpr std::string_view kDeadlineExceeded = "context deadline exceeded";
constexpr std::string_view kCanceled = "context canceled";
constexpr std::string_view kHeadersNote = " (Client.Timeout exceeded while awaiting headers)";
constexpr std::string_view kBodyNote =
    " (Client.Timeout or context cancellation while reading body)";

constexpr unsigned kUrlFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

// ---- Owners of the C handles --------------------------------------------------------------

struct EasyCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiCleanup {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct UrlCleanup {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
struct InflateEnd {
  void operator()(z_stream* z) const {
    inflateEnd(z);
    delete z;  // NOLINT(cppcoreguidelines-owning-memory): paired with the new in Inflater
  }
};

using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;
using MultiPtr = std::unique_ptr<CURLM, MultiCleanup>;
using UrlPtr = std::unique_ptr<CURLU, UrlCleanup>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;
using CurlString = std::unique_ptr<char, CurlFree>;
using InflatePtr = std::unique_ptr<z_stream, InflateEnd>;

// Appends one line to an owned curl_slist; on failure the list is left as it was.
bool append(SlistPtr& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();  // grown is the same list, now one item longer
  list.reset(grown);
  return true;
}

// ---- Small text helpers -------------------------------------------------------------------

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool asciiEqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && asciiLower(a) == asciiLower(b);
}

std::string_view trimHeaderValue(std::string_view v) {
  const auto first = v.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = v.find_last_not_of(" \t\r\n");
  return v.substr(first, last - first + 1);
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

std::string getError(std::string_view address, std::string_view cause) {
  std::string out = "Get ";
  out += text::quote(address);
  out += ": ";
  out += cause;
  return out;
}

// ---- URLs ---------------------------------------------------------------------------------

// One parsed absolute URL, on curl's URL API.
class Url {
 public:
  static Expected<Url> parse(std::string_view raw) {
    if (auto bad = rejectControls(raw)) return fail(*bad);
    UrlPtr u(curl_url());
    if (!u) return fail("out of memory");
    const std::string copy(raw);
    if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), kUrlFlags)) {
      return fail(curl_url_strerror(rc));
    }
    return Url(std::move(u));
  }

  // ref resolved against this URL.
  Expected<Url> resolve(std::string_view ref) const {
    if (auto bad = rejectControls(ref)) return fail(*bad);
    UrlPtr u(curl_url_dup(u_.get()));
    if (!u) return fail("out of memory");
    const std::string copy(ref);
    // A reference that is only a fragment names this same document; curl's own resolution
    // would drop the last path segment.
    const bool fragmentOnly = !copy.empty() && copy[0] == '#';
    const CURLUcode rc =
        fragmentOnly ? curl_url_set(u.get(), CURLUPART_FRAGMENT, copy.c_str() + 1, kUrlFlags)
                     : curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), kUrlFlags);
    if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
    return Url(std::move(u));
  }

  std::string part(CURLUPart which, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(u_.get(), which, &out, flags) != CURLUE_OK) return {};
    const CurlString owned(out);
    return owned ? std::string(owned.get()) : std::string();
  }

  std::string str() const { return part(CURLUPART_URL); }
  std::string scheme() const { return part(CURLUPART_SCHEME); }

  // The host without the brackets of an IPv6 literal.
  std::string hostName() const {
    std::string h = part(CURLUPART_HOST);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h;
  }
  std::string port() const { return part(CURLUPART_PORT, CURLU_DEFAULT_PORT); }

  // This URL as a Referer: without user information and fragment.
  std::string referer() const {
    UrlPtr u(curl_url_dup(u_.get()));
    if (!u) return {};
    curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return Url(std::move(u)).str();
  }

 private:
  explicit Url(UrlPtr u) : u_(std::move(u)) {}

  static std::optional<std::string> rejectControls(std::string_view s) {
    for (const char c : s) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F) return "invalid control character in URL";
    }
    return std::nullopt;
  }

  UrlPtr u_;
};

// ---- Addresses for NO_PROXY ---------------------------------------------------------------

// An IPv4 address is held in its IPv4-mapped IPv6 form, so both spellings compare equal.
struct Ip {
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;
};

std::optional<Ip> parseIp(std::string_view s) {
  const std::string copy(s);
  Ip ip;
  std::array<std::uint8_t, 4> four{};
  if (inet_pton(AF_INET, copy.c_str(), four.data()) == 1) {
    ip.bytes[10] = ip.bytes[11] = 0xFF;
    std::copy(four.begin(), four.end(), ip.bytes.begin() + 12);
    ip.v4 = true;
    return ip;
  }
  if (inet_pton(AF_INET6, copy.c_str(), ip.bytes.data()) == 1) {
    static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    ip.v4 = std::equal(kMapped.begin(), kMapped.end(), ip.bytes.begin());
    return ip;
  }
  return std::nullopt;
}

bool isLoopback(const Ip& ip) {
  if (ip.v4) return ip.bytes[12] == 127;
  static constexpr std::array<std::uint8_t, 16> kOne{0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 1};
  return ip.bytes == kOne;
}

// "a.b.c.d/n" or "v6/n". An IPv4 range holds only IPv4 addresses and the reverse.
bool cidrContains(std::string_view cidr, const Ip& ip) {
  const auto slash = cidr.find('/');
  if (slash == std::string_view::npos) return false;
  const auto net = parseIp(cidr.substr(0, slash));
  const std::string_view bitsText = cidr.substr(slash + 1);
  if (!net || bitsText.empty() || bitsText.size() > 3) return false;
  int bits = 0;
  for (const char c : bitsText) {
    if (c < '0' || c > '9') return false;
    bits = bits * 10 + (c - '0');
  }
  if (net->v4 != ip.v4 || bits > (net->v4 ? 32 : 128)) return false;
  const int offset = net->v4 ? 96 : 0;
  for (int i = 0; i < bits; ++i) {
    const int bit = offset + i;
    const int mask = 0x80 >> (bit % 8);
    if ((net->bytes[bit / 8] & mask) != (ip.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

// "host:port" or "[v6]:port" split in two; nullopt without exactly one port separator.
std::optional<std::pair<std::string_view, std::string_view>> splitHostPort(std::string_view s) {
  if (!s.empty() && s.front() == '[') {
    const auto close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') {
      return std::nullopt;
    }
    return std::pair{s.substr(1, close - 1), s.substr(close + 2)};
  }
  const auto colon = s.find(':');
  if (colon == std::string_view::npos || s.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{s.substr(0, colon), s.substr(colon + 1)};
}

// ---- gzip ---------------------------------------------------------------------------------

// The body of the final response, gzip-decoded when it is gzip-encoded, cut at kBodyCap.
class BodyReader {
 public:
  void reset() {
    text_.clear();
    full_ = false;
    memberOpen_ = false;
    memberEnded_ = false;
    error_.reset();
    z_.reset();
  }

  // Called when the response head is complete, with the announced length of a body that is
  // not compressed. False when the decoder cannot be set up.
  bool start(bool gzip, std::optional<std::size_t> length) {
    reset();
    if (length) text_.reserve(std::min(*length, kBodyCap));
    if (!gzip) return true;
    auto z = std::make_unique<z_stream>();
    *z = z_stream{};
    if (inflateInit2(z.get(), 16 + MAX_WBITS) != Z_OK) {  // 16: gzip framing only
      error_ = "gzip: cannot set up the decoder";
      return false;
    }
    z_.reset(z.release());
    return true;
  }

  // Takes n more bytes off the wire. False when the transfer should stop: the cap is reached
  // (full()) or the compressed stream is corrupt (error()).
  bool write(const char* data, std::size_t n) {
    if (!z_) {
      const std::size_t take = std::min(n, kBodyCap - text_.size());
      makeRoom(take);
      text_.append(data, take);
      full_ = text_.size() == kBodyCap;
      return !full_;
    }
    z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_->avail_in = static_cast<uInt>(n);
    while (z_->avail_in > 0) {
      if (memberEnded_) {
        // Another gzip member follows the one that ended.
        inflateReset(z_.get());
        memberEnded_ = false;
      }
      memberOpen_ = true;
      const std::size_t old = text_.size();
      const std::size_t room = std::min<std::size_t>(kBodyCap - old, 1 << 16);
      makeRoom(room);
      text_.resize(old + room);
      z_->next_out = reinterpret_cast<Bytef*>(text_.data() + old);
      z_->avail_out = static_cast<uInt>(room);
      const int rc = inflate(z_.get(), Z_NO_FLUSH);
      text_.resize(old + room - z_->avail_out);
      if (rc == Z_STREAM_END) {
        memberOpen_ = false;
        memberEnded_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        error_ = std::string("gzip: ") + (z_->msg != nullptr ? z_->msg : "corrupt stream");
        return false;
      }
      if (text_.size() == kBodyCap) {
        full_ = true;
        return false;
      }
      if (rc == Z_BUF_ERROR) break;  // no progress possible with what is left
    }
    return true;
  }

  // Grows the text by doubling, but never past the cap: a body near the cap then needs one
  // buffer of the cap's size, not one of twice that.
  void makeRoom(std::size_t more) {
    const std::size_t need = text_.size() + more;
    if (need <= text_.capacity()) return;
    text_.reserve(std::min(kBodyCap, std::max(need, 2 * text_.capacity())));
  }

  // Called when the body has ended normally: a gzip member cut short is an error.
  bool finish() {
    if (z_ && memberOpen_ && !full_) {
      error_ = "gzip: unexpected end of compressed data";
      return false;
    }
    return true;
  }

  bool full() const { return full_; }
  const std::optional<std::string>& error() const { return error_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  InflatePtr z_;
  bool full_ = false;
  bool memberOpen_ = false;   // bytes of a gzip member were fed and its end not yet seen
  bool memberEnded_ = false;  // a member ended; further bytes must start a new one
  std::optional<std::string> error_;
};

// ---- One request and its response, as the curl callbacks see it ---------------------------

struct Exchange {
  std::string statusText;  // HTTP/1.x: the status line after the version, as written
  int code = 0;
  bool http2 = false;  // HTTP/2 or HTTP/3: no reason phrase on the wire
  std::optional<std::string> location;
  std::optional<std::string> contentEncoding;
  std::optional<std::size_t> contentLength;
  bool headersDone = false;  // the head of the final (non-1xx) response is complete
  bool follow = false;       // a redirect that is followed: its body is dropped
  std::size_t drained = 0;
  bool stoppedByUs = false;  // the transfer was ended on purpose: cap reached or body dropped
  BodyReader body;

  Clock::time_point tlsStart{};
  bool tlsPending = false;  // a TLS handshake has begun and the request is not yet sent

  void reset() {
    beginResponse();
    body.reset();
    stoppedByUs = false;
    tlsPending = false;
  }

  void beginResponse() {
    statusText.clear();
    code = 0;
    http2 = false;
    location.reset();
    contentEncoding.reset();
    contentLength.reset();
    headersDone = false;
    follow = false;
    drained = 0;
  }
};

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

  if (line == "\r\n" || line == "\n") {
    if (ex.code < 200) return n;  // an interim 1xx response; the final one follows
    ex.headersDone = true;
    ex.follow = isRedirectCode(ex.code) && ex.location && !ex.location->empty();
    if (!ex.follow) {
      // Only a response whose one coding is gzip is decoded; anything else stays as sent.
      const bool gzip = ex.contentEncoding && asciiEqualFold(*ex.contentEncoding, "gzip");
      if (!ex.body.start(gzip, gzip ? std::nullopt : ex.contentLength)) return 0;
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
  } else if (asciiEqualFold(name, "content-length") && !ex.contentLength) {
    std::size_t len = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), len);
    if (ec == std::errc() && end == value.data() + value.size()) ex.contentLength = len;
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
  if (!ex.body.write(data, n)) {
    ex.stoppedByUs = ex.body.full();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Called just before a TLS handshake starts.
CURLcode onTlsStart(CURL* /*easy*/, void* /*sslctx*/, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.tlsStart = Clock::now();
  ex.tlsPending = true;
  return CURLE_OK;
}

// Called once the connection is ready and the request is about to be sent.
int onRequestReady(void* user, char* /*remoteIp*/, char* /*localIp*/, int /*remotePort*/,
                   int /*localPort*/) {
  static_cast<Exchange*>(user)->tlsPending = false;
  return CURL_PREREQFUNC_OK;
}

// ---- Proxies from the environment ---------------------------------------------------------

std::string env(const char* name) {
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once, one thread
  return v != nullptr ? std::string(v) : std::string();
}

std::string envAny(const char* upper, const char* lower) {
  std::string v = env(upper);
  return v.empty() ? env(lower) : v;
}

struct Proxy {
  std::string url;     // as handed to curl
  std::string shown;   // scheme://host[:port], safe for error texts
  std::string raw;     // the variable's value
  std::string secret;  // "user:password" as written; never shown
  std::string error;   // non-empty when the value cannot be used
};

std::optional<Proxy> parseProxy(const std::string& raw) {
  if (raw.empty()) return std::nullopt;
  Proxy p;
  p.raw = raw;
  std::string scheme = "http";
  std::string rest = raw;
  if (const auto sep = raw.find("://"); sep != std::string::npos) {
    scheme = asciiLower(raw.substr(0, sep));
    rest = raw.substr(sep + 3);
  }
  if (scheme == "socks5") scheme = "socks5h";  // names are resolved by the proxy
  if (scheme != "http" && scheme != "https" && scheme != "socks5h") {
    // Quoted only when it is a scheme at all: a mangled value may hold credentials.
    const bool plain = !scheme.empty() && std::all_of(scheme.begin(), scheme.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
    p.error = plain ? "proxy address has unsupported scheme " + text::quote(scheme)
                    : std::string("invalid proxy address");
    return p;
  }
  p.url = scheme + "://" + rest;
  auto parsed = Url::parse(p.url);
  if (!parsed || parsed->part(CURLUPART_HOST).empty()) {
    p.error = "invalid proxy address" + (parsed ? std::string() : ": " + parsed.error().text);
    p.url.clear();
    return p;
  }
  p.shown = scheme + "://" + parsed->part(CURLUPART_HOST);
  if (std::string port = parsed->part(CURLUPART_PORT); !port.empty()) p.shown += ":" + port;
  if (std::string user = parsed->part(CURLUPART_USER); !user.empty()) {
    p.secret = user;
    if (std::string pass = parsed->part(CURLUPART_PASSWORD); !pass.empty()) {
      p.secret += ":" + pass;
    }
  } else if (std::string pass = parsed->part(CURLUPART_PASSWORD); !pass.empty()) {
    p.secret = ":" + pass;
  }
  return p;
}

// What the client takes from the environment, once.
struct Settings {
  std::optional<Proxy> httpsProxy;
  std::optional<Proxy> httpProxy;
  std::string noProxy;
  bool cgi = false;
  std::string caFile;
  std::string caDir;

  static Settings fromEnvironment() {
    Settings s;
    s.httpsProxy = parseProxy(envAny("HTTPS_PROXY", "https_proxy"));
    s.httpProxy = parseProxy(envAny("HTTP_PROXY", "http_proxy"));
    s.noProxy = envAny("NO_PROXY", "no_proxy");
    s.cgi = !env("REQUEST_METHOD").empty();
    s.caFile = env("SSL_CERT_FILE");
    s.caDir = env("SSL_CERT_DIR");
    return s;
  }

  // The proxy for one hop ("" to go direct), or why the hop must not be sent.
  Expected<std::string> proxyFor(const std::string& scheme, const std::string& host,
                                 const std::string& port) const {
    const std::optional<Proxy>& p = scheme == "https" ? httpsProxy : httpProxy;
    if (!p) return std::string();
    if (scheme == "http" && cgi) {
      // Under CGI, HTTP_PROXY can be set by a client's "Proxy:" request header.
      return fail("refusing to use HTTP_PROXY value in CGI environment");
    }
    if (bypassesProxy(noProxy, host, port)) return std::string();
    if (!p->error.empty()) return fail(p->error);
    return p->url;
  }

  // text with every spelling of a proxy's credentials taken out.
  std::string scrub(std::string text) const {
    for (const auto* p : {&httpsProxy, &httpProxy}) {
      if (!*p || (*p)->secret.empty()) continue;
      replaceAll(text, (*p)->raw, (*p)->shown);
      if (!(*p)->url.empty()) replaceAll(text, (*p)->url, (*p)->shown);
      replaceAll(text, (*p)->secret + "@", "");
      replaceAll(text, (*p)->secret, "***");
    }
    return text;
  }
};

// ---- The transfer loop --------------------------------------------------------------------

enum class Stop { None, Deadline, Canceled, TlsHandshake };

struct HopEnd {
  CURLcode code = CURLE_OK;
  Stop stop = Stop::None;
};

// The standard reason phrases, by code.
constexpr std::pair<long, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

std::string_view reasonPhrase(long code) {
  for (const auto& [known, phrase] : kReasonPhrases) {
    if (known == code) return phrase;
  }
  return {};
}

}  // namespace

// ---- Client -------------------------------------------------------------------------------

class Client::Impl {
 public:
  explicit Impl(ClientOptions options)
      : options_(std::move(options)), easy_(curl_easy_init()), multi_(curl_multi_init()) {}

  Expected<std::string> get(const Deadline& ctx, std::string_view rawURL);

 private:
  // Reads the environment and sets the options that hold for every request; once.
  std::optional<std::string> prepare();
  // The per-hop options: address, request headers, proxy.
  std::optional<std::string> aim(const Url& url, const std::string& referer,
                                 const std::string& proxy);
  // Runs one request until it ends, fails, or a limit passes.
  Expected<HopEnd> transfer(const Deadline& ctx, Clock::time_point end);
  std::string curlCause(CURLcode code) const;

  ClientOptions options_;
  std::optional<Settings> settings_;
  std::optional<std::string> prepareError_;
  std::array<char, CURL_ERROR_SIZE> errbuf_{};
  Exchange ex_;
  SlistPtr headers_;
  SlistPtr resolve_;
  SlistPtr proxyHeaders_;
  // The handles go first on destruction: the multi handle (and its connection pool), then the
  // easy handle, while everything their options point at is still alive.
  EasyPtr easy_;
  MultiPtr multi_;
};

namespace {

// Sets curl options one after another and remembers the first that fails.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}
  template <typename T>
  void operator()(CURLoption option, T value) {
    if (rc_ != CURLE_OK) return;
    rc_ = curl_easy_setopt(easy_, option, value);
    if (rc_ != CURLE_OK) failed_ = option;
  }
  std::optional<std::string> error() const {
    if (rc_ == CURLE_OK) return std::nullopt;
    const curl_easyoption* o = curl_easy_option_by_id(failed_);
    return std::string("setting up the HTTP client (") + (o != nullptr ? o->name : "?") +
           "): " + curl_easy_strerror(rc_);
  }

 private:
  CURL* easy_;
  CURLcode rc_ = CURLE_OK;
  CURLoption failed_{};
};

}  // namespace

std::optional<std::string> Client::Impl::prepare() {
  if (settings_) return prepareError_;
  settings_ = Settings::fromEnvironment();
  if (!easy_ || !multi_) return prepareError_ = "cannot create the HTTP client";

  for (const std::string& entry : options_.resolve) {
    if (!append(resolve_, entry)) return prepareError_ = "out of memory";
  }
  // libcurl would add this outdated header to requests it sends through a proxy.
  if (!append(proxyHeaders_, "Proxy-Connection:")) return prepareError_ = "out of memory";

  OptionSetter set(easy_.get());
  set(CURLOPT_ERRORBUFFER, errbuf_.data());
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, &ex_);
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, &ex_);
  set(CURLOPT_SSL_CTX_FUNCTION, &onTlsStart);
  set(CURLOPT_SSL_CTX_DATA, &ex_);
  set(CURLOPT_PREREQFUNCTION, &onRequestReady);
  set(CURLOPT_PREREQDATA, &ex_);
  // Redirects are followed by get itself, hop by hop.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // HTTP/2 offered by ALPN on https with HTTP/1.1 as fallback; plain http in HTTP/1.1.
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  // gzip is decoded by BodyReader, so no other coding is ever decoded.
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // Proxies are chosen per hop from our own reading of the environment, never libcurl's:
  // CURLOPT_PROXY is set on every hop and libcurl's NO_PROXY reading is switched off.
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_PROXYHEADER, proxyHeaders_.get());
  if (!settings_->caFile.empty()) {
    set(CURLOPT_CAINFO, settings_->caFile.c_str());
    set(CURLOPT_PROXY_CAINFO, settings_->caFile.c_str());
  }
  if (!settings_->caDir.empty()) {
    // OpenSSL takes a colon-separated list of directories here.
    set(CURLOPT_CAPATH, settings_->caDir.c_str());
    set(CURLOPT_PROXY_CAPATH, settings_->caDir.c_str());
  }
  if (resolve_) set(CURLOPT_RESOLVE, resolve_.get());
  if (auto err = set.error()) return prepareError_ = std::move(err);
  return std::nullopt;
}

std::optional<std::string> Client::Impl::aim(const Url& url, const std::string& referer,
                                             const std::string& proxy) {
  SlistPtr headers;
  // On HTTP/1.1 these follow the Host line that libcurl writes, in this order.
  const bool ok = append(headers, "User-Agent: " + std::string(kUserAgent)) &&
                  append(headers, "Accept: " + std::string(kAccept)) &&
                  append(headers, "Accept-Language: " + std::string(kAcceptLanguage)) &&
                  (referer.empty() || append(headers, "Referer: " + referer)) &&
                  append(headers, "Accept-Encoding: gzip");
  if (!ok) return "out of memory";
  const std::string address = url.str();
  OptionSetter set(easy_.get());
  set(CURLOPT_URL, address.c_str());
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_PROXY, proxy.c_str());  // "" goes direct, whatever libcurl's own variables say
  if (auto err = set.error()) return err;
  headers_ = std::move(headers);  // the previous hop's list is no longer referenced
  return std::nullopt;
}

std::string Client::Impl::curlCause(CURLcode code) const {
  std::string cause = errbuf_[0] != '\0' ? std::string(errbuf_.data()) : curl_easy_strerror(code);
  return settings_->scrub(std::move(cause));
}

Expected<HopEnd> Client::Impl::transfer(const Deadline& ctx, Clock::time_point end) {
  if (ctx.cancelled()) return HopEnd{CURLE_OK, Stop::Canceled};
  if (Clock::now() >= end) return HopEnd{CURLE_OK, Stop::Deadline};

  errbuf_[0] = '\0';
  ex_.reset();
  if (CURLMcode mc = curl_multi_add_handle(multi_.get(), easy_.get())) {
    return fail(curl_multi_strerror(mc));
  }
  HopEnd result;
  std::optional<std::string> loopError;
  for (;;) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi_.get(), &running)) {
      loopError = curl_multi_strerror(mc);
      break;
    }
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE) result.code = msg->data.result;
      }
      break;
    }
    const auto now = Clock::now();
    if (ctx.cancelled()) {
      result.stop = Stop::Canceled;
      break;
    }
    if (now >= end) {
      result.stop = Stop::Deadline;
      break;
    }
    auto wake = end;
    if (ex_.tlsPending) {
      const auto tlsEnd = ex_.tlsStart + options_.tlsHandshake;
      if (now >= tlsEnd) {
        result.stop = Stop::TlsHandshake;
        break;
      }
      wake = std::min(wake, tlsEnd);
    }
    const auto waitMs = std::clamp<std::chrono::milliseconds::rep>(
        std::chrono::ceil<std::chrono::milliseconds>(wake - now).count(), 1, 1000);
    if (CURLMcode mc =
            curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(waitMs), nullptr)) {
      loopError = curl_multi_strerror(mc);
      break;
    }
  }
  // Removing an unfinished transfer abandons it and closes its connection.
  curl_multi_remove_handle(multi_.get(), easy_.get());
  if (loopError) return fail(*loopError);
  return result;
}

Expected<std::string> Client::Impl::get(const Deadline& ctx, std::string_view rawURL) {
  auto parsed = Url::parse(rawURL);
  if (!parsed) return fail("parse " + text::quote(rawURL) + ": " + parsed.error().text);
  if (auto err = prepare()) return fail(getError(rawURL, *err));

  // The per-request limit counts from here, across every hop and the body; it is armed only
  // when it would pass before the overall deadline.
  const auto start = Clock::now();
  const bool armed = start + options_.perRequest < ctx.at();
  const auto end = armed ? start + options_.perRequest : ctx.at();

  Url url = std::move(*parsed);
  std::string shown(rawURL);  // how errors name the current hop
  std::string referer;
  for (int request = 1;; ++request) {
    const std::string scheme = url.scheme();
    if (scheme != "http" && scheme != "https") {
      return fail(getError(shown, "unsupported protocol scheme " + text::quote(scheme)));
    }
    const std::string host = url.hostName();
    if (host.empty()) return fail(getError(shown, "no Host in request URL"));
    auto proxy = settings_->proxyFor(scheme, asciiLower(host), url.port());
    if (!proxy) return fail(getError(shown, proxy.error().text));
    if (auto err = aim(url, referer, *proxy)) return fail(getError(shown, *err));

    auto hop = transfer(ctx, end);
    if (!hop) return fail(getError(shown, hop.error().text));

    switch (hop->stop) {
      case Stop::Deadline:
      case Stop::Canceled: {
        std::string cause(hop->stop == Stop::Canceled ? kCanceled : kDeadlineExceeded);
        const bool limitPassed = armed && hop->stop == Stop::Deadline;
        if (!ex_.headersDone) {
          if (limitPassed) cause += kHeadersNote;
          return fail(getError(shown, cause));
        }
        if (!ex_.follow) {
          if (limitPassed) cause += kBodyNote;
          return fail(cause);
        }
        break;  // only a dropped redirect body was cut; the next hop meets the limit at once
      }
      case Stop::TlsHandshake:
        return fail(getError(shown, "TLS handshake timeout"));
      case Stop::None:
        if (hop->code == CURLE_OK) {
          if (!ex_.headersDone) return fail(getError(shown, "malformed HTTP response"));
          if (!ex_.follow && !ex_.body.finish()) return fail(*ex_.body.error());
        } else if (!(hop->code == CURLE_WRITE_ERROR && ex_.stoppedByUs)) {
          if (ex_.body.error()) return fail(*ex_.body.error());
          if (!ex_.headersDone) return fail(getError(shown, curlCause(hop->code)));
          if (!ex_.follow) return fail(curlCause(hop->code));
          // A redirect whose dropped body broke off: the redirect still stands.
        }
        break;
    }

    if (!ex_.follow) {
      if (ex_.code >= 400) {
        const std::string status = ex_.http2 ? standardStatusText(ex_.code) : ex_.statusText;
        return fail(std::string(rawURL) + " returned " + status);
      }
      std::string body = ex_.body.take();
      if (isBlocked(body)) {
        return fail(std::string(rawURL) +
                    " returned an anti-bot/challenge page; try again later or from a "
                    "network/browser session the site accepts");
      }
      return body;
    }

    const std::string location = *ex_.location;
    auto next = url.resolve(location);
    if (!next) {
      return fail(getError(shown, "failed to parse Location header " + text::quote(location) +
                                      ": " + next.error().text));
    }
    if (request >= kMaxRequests) return fail(getError(location, "stopped after 10 redirects"));
    // No Referer from an https page to a plain http one.
    referer = scheme == "https" && next->scheme() == "http" ? std::string() : url.referer();
    url = std::move(*next);
    shown = url.str();
  }
}

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Client::~Client() = default;

Expected<std::string> Client::get(const Deadline& ctx, std::string_view rawURL) {
  return impl_->get(ctx, rawURL);
}

// ---- Free functions -----------------------------------------------------------------------

bool isBlocked(std::string_view body) {
  // Rule 2 needs the whole trimmed page to be one word. Lower-casing neither makes nor removes
  // white space, and "forbidden" comes from at most 27 bytes, so a longer page cannot match.
  const std::string_view trimmed = text::trimSpace(body);
  if (trimmed.size() <= 64 && text::toLower(trimmed) == "forbidden") return true;

  constexpr std::array<std::string_view, 4> kMarkers = {"403 forbidden", "just a moment",
                                                        "enable javascript and cookies", "cf-chl"};
  const auto holdsMarker = [&](std::string_view lower) {
    return std::any_of(kMarkers.begin(), kMarkers.end(),
                       [&](std::string_view m) { return lower.find(m) != std::string_view::npos; });
  };
  // Only U+0130 and U+212A lower-case to ASCII letters. Without them, every ASCII run of the
  // lower-cased page is the lower-cased ASCII run of the page, so the page can be lower-cased
  // in pieces that overlap by a marker's length, without a copy of a whole 10 MiB page.
  if (body.find("\xC4\xB0") != std::string_view::npos ||
      body.find("\xE2\x84\xAA") != std::string_view::npos) {
    return holdsMarker(text::toLower(body));
  }
  constexpr std::size_t kPiece = 64 * 1024;
  constexpr std::size_t kOverlap = 29;  // the longest marker
  for (std::size_t pos = 0; pos < body.size(); pos += kPiece) {
    if (holdsMarker(text::toLower(body.substr(pos, kPiece + kOverlap)))) return true;
  }
  return false;
}

std::string standardStatusText(long code) {
  return std::to_string(code) + " " + std::string(reasonPhrase(code));
}

bool bypassesProxy(std::string_view noProxy, std::string_view host, std::string_view port) {
  const std::string name = asciiLower(trimHeaderValue(host));
  if (name.empty()) return false;
  if (name == "localhost") return true;
  const std::optional<Ip> ip = parseIp(name);
  if (ip && isLoopback(*ip)) return true;

  for (std::size_t pos = 0; pos <= noProxy.size();) {
    const auto comma = noProxy.find(',', pos);
    const std::string entry = asciiLower(trimHeaderValue(
        noProxy.substr(pos, comma == std::string_view::npos ? comma : comma - pos)));
    pos = comma == std::string_view::npos ? noProxy.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (ip && cidrContains(entry, *ip)) return true;
      continue;
    }
    std::string_view entryHost = entry;
    std::string_view entryPort;
    if (auto split = splitHostPort(entry)) {
      if (split->first.empty()) continue;  // malformed: no host
      entryHost = split->first;
      entryPort = split->second;
    }
    const bool portMatches = entryPort.empty() || entryPort == port;
    if (const auto entryIp = parseIp(entryHost)) {
      if (ip && entryIp->bytes == ip->bytes && portMatches) return true;
      continue;
    }
    // "example.com" matches that host and its subdomains; ".example.com" and
    // "*.example.com" match the subdomains only.
    std::string domain(entryHost);
    bool matchesItself = true;
    if (domain.starts_with("*.")) domain.erase(0, 1);
    if (domain.starts_with('.')) {
      matchesItself = false;
    } else {
      domain.insert(0, 1, '.');
    }
    if (domain.size() < 2) continue;
    if ((name.ends_with(domain) || (matchesItself && name == domain.substr(1))) && portMatches) {
      return true;
    }
  }
  return false;
}

}  // namespace rigscout::lookup
