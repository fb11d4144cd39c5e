#pragma once
// The trust store the fetcher verifies servers and https proxies against: the distribution's
// CA bundle and certificate folder by default, or what SSL_CERT_FILE and SSL_CERT_DIR name
// instead. The store is built here, once, and put into every TLS context libcurl makes; libcurl
// itself is told to load no certificate, so a file it cannot read never fails a request.

#include <curl/curl.h>
#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

#include "http/curl_handles.h"

namespace rigscout::http {

struct X509StoreFree {
  void operator()(X509_STORE* s) const;
};

class TrustStore {
 public:
  // SSL_CERT_FILE and SSL_CERT_DIR; the defaults are libcurl's built-in bundle and folder as
  // easy reports them before any certificate option is set on it (OpenSSL's when it has none).
  static TrustStore fromEnvironment(CURL* easy);

  // Every file and folder the store from the environment may read, for the sandbox, which is in
  // place before there is an easy handle to ask: SSL_CERT_FILE, else libcurl's bundle as it was
  // built and OpenSSL's; each SSL_CERT_DIR folder, else libcurl's and OpenSSL's default folder;
  // and what the links in each folder lead to, wherever that is.
  static std::vector<std::string> sources();

  // Sets the options that keep libcurl's own certificate loading out of the way, for servers
  // and proxies alike. Verification itself is switched on by the client.
  static void apply(OptionSetter& set);

  // Puts the store into sslctx, the SSL_CTX libcurl is about to use for a server or a proxy;
  // the store is built on first use. False when it cannot be made (out of memory).
  bool install(void* sslctx);

 private:
  // Every certificate from the bundle file, then from every file in each listed folder, filed
  // by subject and parsed when a verification asks for it; the default folder is looked up by
  // OpenSSL's hashed names after them.
  std::unique_ptr<X509_STORE, X509StoreFree> build() const;

  std::string file_;               // the one bundle file
  std::vector<std::string> dirs_;  // SSL_CERT_DIR's folders, read whole
  std::string defaultDir_;         // without SSL_CERT_DIR: the hashed default folder
  std::unique_ptr<X509_STORE, X509StoreFree> store_;
};

}  // namespace rigscout::http
