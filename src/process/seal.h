#pragma once
// The process environment cut down to the variables the program reads. libcurl, OpenSSL and the
// libraries under them read variables of their own (SSLKEYLOGFILE makes the TLS library write
// the session secrets to a file, OPENSSL_CONF names a configuration that changes the TLS
// settings, ALL_PROXY, CURL_SSL_BACKEND, ...); with those gone, none of them can act, and the
// distribution's own OpenSSL configuration is the one in force.

#include <span>

namespace rigscout::process {

// Removes every environment variable whose name is not one of `keep`. Call it once, first,
// before curl_global_init: that is when libcurl and OpenSSL read theirs.
void sealEnvironment(std::span<const char* const> keep);

}  // namespace rigscout::process
