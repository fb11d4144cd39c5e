// normalizeTokens, the score and bestCandidate on arbitrary text. The input's first line is
// the query, every further line a candidate name.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "match/rank.h"

using rigscout::fuzz::require;
namespace match = rigscout::match;

namespace {

constexpr std::size_t kMaxNames = 64;

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Canonical token form: tokens of only letters or only digits, one space between tokens, and
// normalising it again changes nothing.
std::string checkedTokens(std::string_view s) {
  const std::string t = match::normalizeTokens(s);
  require(t.empty() || (t.front() != ' ' && t.back() != ' '), "space at an end", t);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    require(isLetter(c) || isDigit(c) || c == ' ', "character outside a-z 0-9 space", t);
    if (i == 0) continue;
    const char p = t[i - 1];
    require(!(c == ' ' && p == ' '), "two spaces", t);
    require(!(isLetter(c) && isDigit(p)) && !(isDigit(c) && isLetter(p)),
            "letters and digits in one token", t);
  }
  require(match::normalizeTokens(t) == t, "not idempotent", t);
  return t;
}

// The score rule restated on the canonical forms.
std::int64_t referenceScore(std::string_view q, std::string_view n) {
  if (q.empty() || n.empty()) return 0;
  if (q == n) return 1000;
  std::int64_t score = n.find(q) != std::string_view::npos ? 500 : 0;
  std::size_t start = 0;
  while (start <= q.size()) {
    const std::size_t end = std::min(q.find(' ', start), q.size());
    const std::string_view field = q.substr(start, end - start);
    if (n.find(field) != std::string_view::npos) {
      score += static_cast<std::int64_t>(field.size()) + 50;
    }
    start = end + 1;
  }
  return score;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = std::min(in.find('\n'), in.size());
  const std::string_view query = in.substr(0, eol);
  const std::string q = checkedTokens(query);

  std::vector<rigscout::Candidate> candidates;
  std::size_t pos = eol + 1;
  while (pos <= in.size() && candidates.size() < kMaxNames) {
    const std::size_t end = std::min(in.find('\n', pos), in.size());
    const std::string_view name = in.substr(pos, end - pos);
    const std::string n = checkedTokens(name);
    const std::int64_t score = match::matchScoreNormalized(q, name);
    require(score == referenceScore(q, n), "score differs from the rule", name);
    candidates.push_back({std::string(name), "https://h/" + std::to_string(pos), {}});
    pos = end + 1;
  }
  rigscout::fuzz::checkBest(query, candidates);
  return 0;
}
