#pragma once
// The fetcher's reading of environment variables. It reads them once, when its first request
// starts; nothing else in the program reads the environment, and main, through
// process::sealEnvironment with kClientVariables (client.h), takes every other variable out of it
// before libcurl and OpenSSL start.

#include <cstdlib>
#include <string>

namespace rigscout::http {

// The variable's value, or "" when it is unset.
inline std::string env(const char* name) {
  const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once, one thread
  return v != nullptr ? std::string(v) : std::string();
}

// The upper-case variable, or the lower-case one when the first is empty or unset.
inline std::string envAny(const char* upper, const char* lower) {
  std::string v = env(upper);
  return v.empty() ? env(lower) : v;
}

}  // namespace rigscout::http
