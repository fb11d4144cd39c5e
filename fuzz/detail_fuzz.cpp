// parsePassMarkDetail on arbitrary bytes: it must not crash, and what it returns must keep the
// detail parser's promises about names and figures.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "check.h"
#include "scrape/detail.h"
#include "scrape/selected.h"
#include "text/case.h"

using rigscout::fuzz::isClean;
using rigscout::fuzz::require;
namespace scrape = rigscout::scrape;
namespace text = rigscout::text;

namespace {

bool isNumberText(std::string_view s) {
  if (s.starts_with('-')) s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  for (const char c : s) {
    if ((c < '0' || c > '9') && c != ',' && c != '.') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const scrape::Detail detail = scrape::parsePassMarkDetail(body);
  require(isClean(detail.name), "name not cleaned", detail.name);
  std::unordered_set<std::string> labels;
  for (const auto& s : detail.stats) {
    require(!s.Name.empty() && !s.Value.empty(), "empty label or value", s.Name + "=" + s.Value);
    require(s.Name.size() <= 80, "label over 80 bytes", s.Name);
    require(s.Value.size() <= 200, "value over 200 bytes", s.Value);
    require(isClean(s.Name) && isClean(s.Value), "stat not cleaned", s.Name + "=" + s.Value);
    require(!scrape::skipPassMarkStat(s.Name, s.Value), "skipped stat kept", s.Name);
    require(labels.insert(text::toLower(s.Name)).second, "label twice", s.Name);
  }

  // The selected-product block on its own: known labels, each once, numbers from the handler.
  static const std::unordered_set<std::string_view> kSelected = {
      "Matched Product", "PassMark Score", "Value", "Price", "Rank", "Samples"};
  std::unordered_set<std::string> seen;
  for (const auto& s : scrape::passmarkSelectedStats(body)) {
    require(kSelected.count(s.Name) == 1, "unknown selected label", s.Name);
    require(seen.insert(s.Name).second, "selected label twice", s.Name);
    require(!s.Value.empty(), "empty selected value", s.Name);
  }
  for (const auto& n : scrape::onclickNumbers(body)) {
    require(isNumberText(n), "onclick number malformed", n);
  }
  return 0;
}
