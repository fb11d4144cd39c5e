#pragma once
// The plain records that travel between the subsystems: labelled figures, list candidates and
// the lookup result. They hold only owned strings.

#include <string>
#include <vector>

namespace rigscout {

// One labelled figure, e.g. {"PassMark Score", "17,762"}.
struct Stat {
  std::string Name;
  std::string Value;
  bool operator==(const Stat&) const = default;
};

using StatList = std::vector<Stat>;

// One product of a benchmark list: never-empty name, absolute detail-page URL, list figures.
struct Candidate {
  std::string Name;
  std::string URL;
  StatList Stats;
  bool operator==(const Candidate&) const = default;
};

// What a lookup returns.
struct Result {
  std::string Kind;  // "cpu" or "gpu"
  std::string Name;
  std::string URL;
  StatList Stats;
  bool operator==(const Result&) const = default;
};

}  // namespace rigscout
