#pragma once
// The highlighted product of a detail page, and the rules that keep stat lists tidy.

#include <string>
#include <string_view>
#include <vector>

#include "records/figures.h"
#include "text/pattern.h"

namespace rigscout::scrape {

StatList passmarkSelectedStats(std::string_view body);
// The same for a body already prepared for matching.
StatList passmarkSelectedStats(const text::Subject& body);
std::vector<std::string> onclickNumbers(std::string_view row);
bool sameNumber(std::string_view a, std::string_view b);
// Appends `next` unless a stat with the same label, ignoring letter case, is present.
void appendUnique(StatList& stats, Stat next);

}  // namespace rigscout::scrape
