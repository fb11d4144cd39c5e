#pragma once
// The process environment cut down to the variables the fetcher reads. libcurl, OpenSSL and the
// libraries under them read variables of their own (SSLKEYLOGFILE makes the TLS library write
// the session secrets to a file, OPENSSL_CONF names a configuration that changes the TLS
// settings, ALL_PROXY, CURL_SSL_BACKEND, ...); with those gone, none of them can act, and the
// distribution's own OpenSSL configuration is the one in force.

namespace rigscout::lookup {

// Removes every environment variable but the fetcher's own (kClientVariables). Call it once,
// first, before curl_global_init: that is when libcurl and OpenSSL read theirs.
void sealEnvironment();

}  // namespace rigscout::lookup
