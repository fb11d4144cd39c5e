#pragma once
// Owners of the OpenSSL objects the fetcher makes outside libcurl: memory BIOs, certificates,
// names, subjectAltName lists and buffers OpenSSL allocated, each freed by its own function.

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace rigscout::http {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct X509NameFree {
  void operator()(X509_NAME* n) const { X509_NAME_free(n); }
};
struct GeneralNamesFree {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
struct OpensslFree {
  void operator()(void* p) const { OPENSSL_free(p); }
};

}  // namespace rigscout::http
