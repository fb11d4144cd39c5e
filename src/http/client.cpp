// The transfer and redirect loop: Client::get runs one request per hop on libcurl's multi
// interface under the two time limits, follows redirects itself, and turns what the hop ended
// with into the page or the error text of each failure.
#include "http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "http/ascii.h"
#include "http/curl_handles.h"
#include "http/exchange.h"
#include "http/proxy.h"
#include "http/status_text.h"
#include "http/tls_policy.h"
#include "http/trust.h"
#include "http/url.h"
#include "text/quote.h"

namespace rigscout::http {

using lookup::BodyWatcher;
using lookup::Deadline;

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

// libcurl writes a request head into a buffer of at most 1 MiB (on HTTP/2 as well, before it
// turns it into header fields). Besides the address and the Referer, a head holds the request
// line, Host and the fixed headers: well under kHeadOverhead bytes.
constexpr std::size_t kMaxRequestHead = std::size_t{1} << 20;
constexpr std::size_t kHeadOverhead = 1024;

constexpr std::string_view kDeadlineExceeded = "context deadline exceeded";
constexpr std::string_view kCanceled = "context canceled";
constexpr std::string_view kHeadersNote = " (Client.Timeout exceeded while awaiting headers)";
constexpr std::string_view kBodyNote =
    " (Client.Timeout or context cancellation while reading body)";

// How a hop ended when it did not run to its end: a limit passed or the run was cancelled.
enum class Stop { None, Deadline, Canceled, TlsHandshake };

struct HopEnd {
  CURLcode code = CURLE_OK;
  Stop stop = Stop::None;
};

// Every TLS context libcurl makes, for a server or an https proxy: the trust store and the TLS
// rules go in, and the handshake's own limit starts.
struct TlsSetup {
  TrustStore* trust;
  TlsPolicy* policy;
  Exchange* ex;
};

CURLcode onTlsContext(CURL* easy, void* sslctx, void* user) {
  const auto& setup = *static_cast<TlsSetup*>(user);
  if (!setup.trust->install(sslctx) || !setup.policy->install(sslctx)) return CURLE_OUT_OF_MEMORY;
  return onTlsStart(easy, sslctx, setup.ex);
}

// What a hop waits for, as the status line names it: host, the port when the address names
// one, and path; no query, which can be long and says little.
std::string waitedFor(const Url& url) {
  std::string page = url.part(CURLUPART_HOST);
  if (std::string port = url.part(CURLUPART_PORT); !port.empty()) page += ":" + port;
  return page + url.part(CURLUPART_PATH);
}

}  // namespace

class Client::Impl {
 public:
  explicit Impl(ClientOptions options)
      : options_(std::move(options)), easy_(curl_easy_init()), multi_(curl_multi_init()) {}

  Expected<std::string> get(const Deadline& ctx, std::string_view rawURL, BodyWatcher* watcher);

 private:
  // Reads the environment and sets the options that hold for every request; once.
  Expected<void> prepare();
  // The per-hop options: address, request headers, proxy.
  Expected<void> aim(const Url& url, const std::string& referer, const std::string& proxy);
  // Runs one request until it ends, fails, or a limit passes; fresh: on a new connection. page
  // names it to options_.onWait.
  Expected<HopEnd> transfer(const Deadline& ctx, Clock::time_point end, std::string_view page,
                            bool fresh);
  std::string curlCause(CURLcode code) const;

  ClientOptions options_;
  std::optional<ProxySettings> proxies_;
  TrustStore trust_;
  Expected<void> prepared_;  // how prepare went, kept for every later get
  std::array<char, CURL_ERROR_SIZE> errbuf_{};
  Exchange ex_;
  TlsPolicy tlsPolicy_;
  TlsSetup tls_{&trust_, &tlsPolicy_, &ex_};
  SlistPtr headers_;
  SlistPtr resolve_;
  SlistPtr proxyHeaders_;
  // The handles go first on destruction: the multi handle (and its connection pool), then the
  // easy handle, while everything their options point at is still alive.
  EasyPtr easy_;
  MultiPtr multi_;
};

Expected<void> Client::Impl::prepare() {
  if (proxies_) return prepared_;
  proxies_ = ProxySettings::fromEnvironment();
  trust_ = TrustStore::fromEnvironment(easy_.get());
  if (!easy_ || !multi_) return prepared_ = fail("cannot create the HTTP client");

  for (const std::string& entry : options_.resolve) {
    if (!append(resolve_, entry)) return prepared_ = fail("out of memory");
  }
  // libcurl would add this outdated header to requests it sends through a proxy.
  if (!append(proxyHeaders_, "Proxy-Connection:")) return prepared_ = fail("out of memory");

  OptionSetter set(easy_.get());
  set(CURLOPT_ERRORBUFFER, errbuf_.data());
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, &ex_);
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, &ex_);
  set(CURLOPT_SSL_CTX_FUNCTION, &onTlsContext);
  set(CURLOPT_SSL_CTX_DATA, &tls_);
  set(CURLOPT_PREREQFUNCTION, &onRequestReady);
  set(CURLOPT_PREREQDATA, &ex_);
  set(CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
  set(CURLOPT_OPENSOCKETDATA, &ex_);
  set(CURLOPT_PRIVATE, static_cast<void*>(&ex_.h2));  // where h2_hooks reports
  // Without this, libcurl sets SIGPIPE to be ignored and back again around every round of its
  // transfer loop, two system calls each time. It sends with MSG_NOSIGNAL on this system, and
  // the program ignores SIGPIPE from its start. A libcurl that resolves names on the calling
  // thread times the resolving out with SIGALRM, so there it keeps its signals.
  if (const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
      info != nullptr && (info->features & CURL_VERSION_ASYNCHDNS) != 0) {
    set(CURLOPT_NOSIGNAL, 1L);
  }
  ex_.errorBuffer = errbuf_.data();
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
  TlsPolicy::apply(set);
  // gzip is decoded by BodyReader, so no other coding is ever decoded.
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // Proxies are chosen per hop from our own reading of the environment, never libcurl's:
  // CURLOPT_PROXY is set on every hop and libcurl's NO_PROXY reading is switched off.
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_PROXYHEADER, proxyHeaders_.get());
  TrustStore::apply(set);
  if (resolve_) set(CURLOPT_RESOLVE, resolve_.get());
  return prepared_ = set.result();
}

Expected<void> Client::Impl::aim(const Url& url, const std::string& referer,
                                 const std::string& proxy) {
  SlistPtr headers;
  // On HTTP/1.1 these follow the Host line that libcurl writes, in this order.
  const bool ok = append(headers, "User-Agent: " + std::string(kUserAgent)) &&
                  append(headers, "Accept: " + std::string(kAccept)) &&
                  append(headers, "Accept-Language: " + std::string(kAcceptLanguage)) &&
                  (referer.empty() || append(headers, "Referer: " + referer)) &&
                  append(headers, "Accept-Encoding: gzip");
  if (!ok) return fail("out of memory");
  const std::string address = url.str();
  if (address.size() + referer.size() + kHeadOverhead > kMaxRequestHead) {
    return fail("request too large: its address and Referer take more than the " +
                std::to_string(kMaxRequestHead) +
                " bytes the HTTP library sends in a request head");
  }
  // A plain http request through a proxy names the whole address; every other one its path.
  const std::string target = url.emptyQueryTarget(!proxy.empty() && url.scheme() == "http");
  OptionSetter set(easy_.get());
  set(CURLOPT_URL, address.c_str());
  set(CURLOPT_REQUEST_TARGET, target.empty() ? nullptr : target.c_str());
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_PROXY, proxy.c_str());  // "" goes direct, whatever libcurl's own variables say
  if (auto done = set.result(); !done) return done;
  headers_ = std::move(headers);  // the previous hop's list is no longer referenced
  return {};
}

std::string Client::Impl::curlCause(CURLcode code) const {
  std::string cause = errbuf_[0] != '\0' ? std::string(errbuf_.data()) : curl_easy_strerror(code);
  // A TLS connection closed without close_notify before the first byte of an answer: what
  // libcurl says of a closed connection with no answer, whichever way its TLS layer reports the
  // close (libcurl 8 with OpenSSL 3 as "unexpected eof while reading").
  if (code == CURLE_RECV_ERROR && ex_.statusText.empty() && ex_.headBytes == 0 &&
      cause.find("unexpected eof while reading") != std::string::npos) {
    cause = "Empty reply from server";
  }
  return proxies_->scrub(std::move(cause));
}

Expected<HopEnd> Client::Impl::transfer(const Deadline& ctx, Clock::time_point end,
                                        std::string_view page, bool fresh) {
  if (ctx.cancelled()) return HopEnd{CURLE_OK, Stop::Canceled};
  if (Clock::now() >= end) return HopEnd{CURLE_OK, Stop::Deadline};

  OptionSetter set(easy_.get());
  set(CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
  if (auto done = set.result(); !done) return fail(done.error());
  errbuf_[0] = '\0';
  ex_.reset();
  tlsPolicy_.reset();
  if (!multi_) return fail("cannot create the HTTP client");
  if (CURLMcode mc = curl_multi_add_handle(multi_.get(), easy_.get())) {
    return fail(curl_multi_strerror(mc));
  }
  HopEnd result;
  Expected<void> loop;  // the multi interface's own failure, should it fail
  for (;;) {
    int running = 0;
    const std::size_t before = ex_.bytesIn();
    if (CURLMcode mc = curl_multi_perform(multi_.get(), &running)) {
      loop = fail(curl_multi_strerror(mc));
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
    // A round of libcurl's takes in about one read of a response (libcurl 8: at most 16 KiB)
    // and ends even when more has arrived. After a round that took bytes in, the next one
    // follows at once: waiting first would most often find the connection ready again, and
    // cost a long body a poll for each read. A round that finds nothing to read is followed
    // by a wait.
    if (ex_.bytesIn() != before) continue;
    if (options_.onWait) options_.onWait(page);
    // The watcher, and the body's reader for a body that may be long, get ready for it while
    // the network is awaited.
    if (ex_.watcher != nullptr) {
      ex_.watcher->waiting();
      if (ex_.watcher->longBody()) ex_.body.expectLong();
    }
    const auto waitMs = std::clamp<std::chrono::milliseconds::rep>(
        std::chrono::ceil<std::chrono::milliseconds>(wake - now).count(), 1,
        options_.onWait ? kWaitReportEvery.count() : 1000);
    if (CURLMcode mc =
            curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(waitMs), nullptr)) {
      loop = fail(curl_multi_strerror(mc));
      break;
    }
  }
  // Removing an unfinished transfer abandons it and closes its connection.
  curl_multi_remove_handle(multi_.get(), easy_.get());
  // libcurl sends every later request on a connection whose server answered in HTTP/1.0 as
  // HTTP/1.0 too, and has no way to close one pooled connection: the pool goes, and the next
  // request opens a new connection in HTTP/1.1. Servers that answer in HTTP/1.0 are rare.
  if (ex_.http10) {
    multi_.reset(curl_multi_init());
    if (!multi_ && loop) loop = fail("cannot create the HTTP client");
  }
  if (!loop) return fail(loop.error());
  return result;
}

Expected<std::string> Client::Impl::get(const Deadline& ctx, std::string_view rawURL,
                                        BodyWatcher* watcher) {
  // The watcher sees the bodies of this get only.
  struct Watching {
    Exchange& ex;
    Watching(Exchange& e, BodyWatcher* w) : ex(e) { ex.watcher = w; }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
    Watching(Watching&&) = delete;
    Watching& operator=(Watching&&) = delete;
    ~Watching() {
      if (ex.watcher != nullptr) ex.watcher->release();
      ex.watcher = nullptr;
    }
  } watching(ex_, watcher);
  auto parsed = Url::parse(rawURL);
  if (!parsed) return fail("parse " + text::quote(rawURL) + ": " + parsed.error().text);
  // No request carries user information from a URL, and errors name each hop without it.
  Url url = std::move(*parsed);
  std::string shown = url.hasUserInfo() ? withoutUserInfo(rawURL) : std::string(rawURL);
  if (!url.dropUserInfo()) return fail(getError(shown, "out of memory"));
  if (auto ready = prepare(); !ready) return fail(getError(shown, ready.error().text));

  // The per-request limit counts from here, across every hop and the body; it is armed only
  // when it would pass before the overall deadline.
  const auto start = Clock::now();
  const bool armed = start + options_.perRequest < ctx.at();
  const auto end = armed ? start + options_.perRequest : ctx.at();

  std::string referer;
  for (int request = 1;; ++request) {
    const std::string scheme = url.scheme();
    if (scheme != "http" && scheme != "https") {
      return fail(getError(shown, "unsupported protocol scheme " + text::quote(scheme)));
    }
    const std::string host = url.hostName();
    if (host.empty()) return fail(getError(shown, "no Host in request URL"));
    auto proxy = proxies_->proxyFor(scheme, asciiLower(host), url.port());
    if (!proxy) return fail(getError(shown, proxy.error().text));
    if (auto aimed = aim(url, referer, *proxy); !aimed) {
      return fail(getError(shown, aimed.error().text));
    }

    const std::string page = options_.onWait ? waitedFor(url) : std::string();
    auto hop = transfer(ctx, end, page, false);
    // A request that the server provably did not process, on a connection it had given up (a
    // keep-alive connection closed as the request went out, a stream refused or beyond a
    // GOAWAY), goes out once more on a fresh connection, within the same limits: a GET is safe
    // to repeat.
    if (hop && hop->stop == Stop::None && ex_.replayable(hop->code)) {
      hop = transfer(ctx, end, page, true);
    }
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
        if (auto head = ex_.checkHead(hop->code); !head) {
          return fail(getError(shown, head.error().text));
        }
        if (ex_.repeatRefused) return fail(getError(shown, proxies_->scrub(ex_.repeatCause())));
        if (auto whole = ex_.checkStreamWhole(); !whole) {
          // libcurl ends a body at a reset with NO_ERROR as if it were complete.
          if (!ex_.headersDone) return fail(getError(shown, whole.error().text));
          if (!ex_.follow) return fail(whole.error());
          break;  // only a dropped redirect body was cut
        }
        if (hop->code == CURLE_OK) {
          if (!ex_.headersDone) return fail(getError(shown, "malformed HTTP response"));
          if (!ex_.follow && !ex_.body.finish()) return fail(ex_.body.status().error());
        } else if (!(hop->code == CURLE_WRITE_ERROR && ex_.stoppedByUs)) {
          if (!ex_.body.status()) return fail(ex_.body.status().error());
          if (!ex_.headersDone) {
            const auto tls = tlsPolicy_.check(proxy->starts_with("https://"));
            return fail(getError(shown, !tls ? tls.error().text : curlCause(hop->code)));
          }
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
      std::string body = ex_.takeBody();
      if (ex_.blocked.result(body)) {
        return fail(std::string(rawURL) +
                    " returned an anti-bot/challenge page; try again later or from a "
                    "network/browser session the site accepts");
      }
      return body;
    }

    const std::string location = *ex_.location;
    auto next = url.resolve(location);
    if (!next) {
      // A URI of another scheme with no authority is refused for its scheme, as any other scheme
      // is; only curl's URL API cannot hold it.
      if (const auto other = otherSchemeUri(location)) {
        return fail(
            getError(other->shown, "unsupported protocol scheme " + text::quote(other->scheme)));
      }
      return fail(getError(shown, "failed to parse Location header " + text::quote(location) +
                                      ": " + next.error().text));
    }
    if (request >= kMaxRequests) return fail(getError(location, "stopped after 10 redirects"));
    // No Referer from an https page to a plain http one.
    referer = scheme == "https" && next->scheme() == "http" ? std::string() : url.referer();
    url = std::move(*next);
    if (!url.dropUserInfo()) return fail(getError(withoutUserInfo(url.str()), "out of memory"));
    shown = url.str();
  }
}

Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Client::~Client() = default;

Expected<std::string> Client::get(const Deadline& ctx, std::string_view rawURL) {
  return impl_->get(ctx, rawURL, nullptr);
}

Expected<std::string> Client::getWatched(const Deadline& ctx, std::string_view rawURL,
                                         BodyWatcher& watcher) {
  return impl_->get(ctx, rawURL, &watcher);
}

}  // namespace rigscout::http
