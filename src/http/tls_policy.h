#pragma once
// What the fetcher asks of every TLS connection beyond the trust store, of servers and https
// proxies alike: TLS 1.2 at the least (RFC 8996), and the host named in the certificate's
// subjectAltName, never only in its Common Name (RFC 6125), where libcurl would fall back to
// it. A handshake that fails on either rule gets a cause that says so.

#include <optional>
#include <string>

#include "http/curl_handles.h"
#include "text/error.h"

namespace rigscout::http {

// The TLS connections of one request, as far as these rules saw them. A request makes them
// one after another: through an https proxy the proxy's first, then the server's in its tunnel.
class TlsPolicy {
 public:
  // Sets the lowest TLS version, for servers and proxies.
  static void apply(OptionSetter& set);

  // Ready for a new request.
  void reset() { *this = TlsPolicy(); }

  // Puts the certificate check and the watch on the handshake into sslctx, the SSL_CTX libcurl
  // is about to use for the next TLS connection of this request. False when it cannot.
  bool install(void* sslctx);

  // Success, or why a handshake of this request failed when one of these rules failed it.
  // viaHttpsProxy: the request went through an https proxy, whose connection is the first.
  Expected<void> check(bool viaHttpsProxy) const;

  // Called from the OpenSSL callbacks: the connection being set up met a protocol_version
  // alert, or presented a certificate that names no host in a subjectAltName.
  void sawVersionRefused() { versionRefused_ = connections_; }
  void sawNoSubjectAltName() { noSubjectAltName_ = connections_; }

 private:
  int connections_ = 0;       // TLS connections set up so far
  int versionRefused_ = 0;    // which one (1, 2, ...) met the alert; 0: none
  int noSubjectAltName_ = 0;  // which one had the certificate without host names
};

}  // namespace rigscout::http
