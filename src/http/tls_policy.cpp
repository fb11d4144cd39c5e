// The TLS rules beyond the trust store (see tls_policy.h), on OpenSSL's context callbacks.
#include "http/tls_policy.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "http/openssl_handles.h"

namespace rigscout::http {

namespace {

// Where a context keeps its TlsPolicy; the index is OpenSSL's, made once.
int policyIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// True when cert's subjectAltName names a host: a DNS name or an IP address.
bool namesAHost(X509* cert) {
  const std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (!names) return false;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type == GEN_DNS || name->type == GEN_IPADD) return true;
  }
  return false;
}

TlsPolicy* policyOf(X509_STORE_CTX* store) {
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl == nullptr) return nullptr;
  return static_cast<TlsPolicy*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), policyIndex()));
}

// After the chain has been verified, the server's own certificate must name a host in its
// subjectAltName. libcurl then matches the host against those names alone; without any, it
// would match the Common Name.
int onVerify(int ok, X509_STORE_CTX* store) {
  if (ok == 0 || X509_STORE_CTX_get_error_depth(store) != 0) return ok;
  if (namesAHost(X509_STORE_CTX_get_current_cert(store))) return 1;
  if (TlsPolicy* policy = policyOf(store)) policy->sawNoSubjectAltName();
  X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
  return 0;
}

// A protocol_version alert, sent or received, ends a handshake in which the two sides share no
// version: with TLS 1.2 the lowest offered, the other side speaks only older ones.
void onMessage(int /*writing*/, int /*version*/, int contentType, const void* buf, size_t len,
               SSL* /*ssl*/, void* arg) {
  if (contentType != SSL3_RT_ALERT || len < 2) return;
  if (static_cast<const unsigned char*>(buf)[1] == SSL_AD_PROTOCOL_VERSION) {
    static_cast<TlsPolicy*>(arg)->sawVersionRefused();
  }
}

}  // namespace

void TlsPolicy::apply(OptionSetter& set) {
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
}

bool TlsPolicy::install(void* sslctx) {
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  if (policyIndex() < 0 || SSL_CTX_set_ex_data(ctx, policyIndex(), this) != 1) return false;
  ++connections_;
  // libcurl has set the mode (verification on) before it hands the context over; the mode stays.
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &onVerify);
  SSL_CTX_set_msg_callback(ctx, &onMessage);
  SSL_CTX_set_msg_callback_arg(ctx, this);
  return true;
}

Expected<void> TlsPolicy::check(bool viaHttpsProxy) const {
  const auto peer = [viaHttpsProxy](int connection) {
    return std::string(viaHttpsProxy && connection == 1 ? "the proxy" : "the server");
  };
  if (noSubjectAltName_ != 0) {
    return fail("SSL certificate problem: " + peer(noSubjectAltName_) +
                "'s certificate names no host in a subjectAltName (a host name only in its "
                "Common Name is not accepted)");
  }
  if (versionRefused_ != 0) {
    return fail("TLS handshake failed: " + peer(versionRefused_) +
                " offers no TLS version from 1.2 up");
  }
  return {};
}

}  // namespace rigscout::http
