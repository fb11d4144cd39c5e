#include "lookup/strategy.h"

namespace rigscout::lookup {

Expected<Result> passmark(Fetcher& /*client*/, const Deadline& /*ctx*/, std::string_view /*kind*/,
                          std::string_view /*query*/) {
  return fail("lookup is not built yet");
}

}  // namespace rigscout::lookup
