// The environment cut down to the variables the program reads (see seal.h).
#include "process/seal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;  // NOLINT: POSIX

namespace rigscout::process {

void sealEnvironment(std::span<const char* const> keep) {
  // The names first, then the removals: unsetenv moves the entries of environ.
  std::vector<std::string> foreign;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    // An entry without "=", or with an empty name, is one that getenv never finds.
    if (equals == nullptr || equals == *entry) continue;
    std::string name(*entry, static_cast<std::size_t>(equals - *entry));
    const bool ours =
        std::any_of(keep.begin(), keep.end(), [&](const char* own) { return name == own; });
    if (!ours) foreign.push_back(std::move(name));
  }
  for (const std::string& name : foreign) {
    unsetenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): before any other thread starts
  }
}

}  // namespace rigscout::process
