#pragma once
// A product detail page to its name and labelled figures.

#include <string>
#include <string_view>

#include "records/figures.h"

namespace rigscout::scrape {

struct Detail {
  std::string name;
  StatList stats;
};

Detail parsePassMarkDetail(std::string_view body);
bool skipPassMarkStat(std::string_view k, std::string_view v);

}  // namespace rigscout::scrape
