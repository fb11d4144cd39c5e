#pragma once
// What the fetcher reads from the filesystem once a lookup is under way, for the sandbox that
// keeps everything else unread: the trust store the environment names, OpenSSL's configuration
// (which curl_global_init loads) with the files it includes, and the folders OpenSSL loads its
// providers and engines from.

#include <string>
#include <vector>

namespace rigscout::http {

// Files and folders (a folder with everything beneath it); some may not exist. Call after
// sealEnvironment, before curl_global_init.
std::vector<std::string> fetcherReads();

}  // namespace rigscout::http
