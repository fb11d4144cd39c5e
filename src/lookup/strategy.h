#pragma once
// Which PassMark pages to fetch for a query, in which order, and when a result is good enough.

#include <string_view>

#include "lookup/fetcher.h"
#include "text/error.h"
#include "text/records.h"

namespace rigscout::lookup {

inline constexpr std::string_view kCpuHost = "www.cpubenchmark.net";
inline constexpr std::string_view kGpuHost = "www.videocardbenchmark.net";

// One lookup: at most three fetches through `client`, all bounded by `ctx`.
Expected<Result> passmark(Fetcher& client, const Deadline& ctx, std::string_view kind,
                          std::string_view query);

}  // namespace rigscout::lookup
