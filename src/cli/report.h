#pragma once
// The report of one lookup result.

#include <ostream>
#include <string>

#include "text/records.h"

namespace rigscout::cli {

// The whole report as text: product line, URL line (when there is a URL), an empty line, then
// one aligned line per stat. Control characters from the page are shown as '?'.
std::string renderResult(const Result& r);

void printResult(std::ostream& w, const Result& r);

}  // namespace rigscout::cli
