#pragma once
// The report of one lookup result.

#include <string>

#include "records/figures.h"

namespace rigscout::cli {

// The whole report as text: product line, URL line (when there is a URL), an empty line, then
// one aligned line per stat. Control characters from the page are shown as '?'.
std::string renderResult(const Result& r);

// Writes the report to the descriptor `fd`; write failures are ignored.
void printResult(int fd, const Result& r);

}  // namespace rigscout::cli
