// The report of one lookup result: heading, address, then each figure after an aligned label.
#include "cli/report.h"

#include <algorithm>
#include <vector>

#include "cli/output.h"
#include "text/case.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace rigscout::cli {

std::string renderResult(const Result& r) {
  using text::replaceControls;
  std::string out = "PassMark " + replaceControls(text::toUpper(r.Kind)) + ": " +
                    replaceControls(r.Name) + "\n";
  if (!r.URL.empty()) out += "URL: " + replaceControls(r.URL) + "\n";
  out += "\n";

  // The field is as wide as the longest label in bytes; the fill is counted in characters, so
  // every value starts at the same character position.
  std::vector<std::string> labels;
  labels.reserve(r.Stats.size());
  std::size_t width = 0;
  for (const Stat& s : r.Stats) {
    labels.push_back(replaceControls(s.Name) + ":");
    width = std::max(width, labels.back().size());
  }
  for (std::size_t i = 0; i < r.Stats.size(); ++i) {
    const std::string& label = labels[i];
    out += label;
    out.append(width - text::runeCount(label), ' ');
    out += "  ";
    out += replaceControls(r.Stats[i].Value);
    out += "\n";
  }
  return out;
}

void printResult(int fd, const Result& r) { writeAll(fd, renderResult(r)); }

}  // namespace rigscout::cli
