#include "scrape/detail.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <unordered_set>

#include "scrape/clean.h"
#include "scrape/scan.h"
#include "scrape/selected.h"
#include "text/case.h"
#include "text/pattern.h"

namespace rigscout::scrape {

namespace {

const text::Pattern h1Re(R"re((?is)<h1[^>]*>(.*?)</h1>)re");
const text::Pattern titleRe(R"re((?is)<title[^>]*>(.*?)</title>)re");

// "Average CPU Mark" and its siblings: a heading, a "... Rating" div and the figure's div.
const text::Pattern directScoreRe(
    R"re((?is)Average\s+(CPU|G3D|G2D)\s+Mark.*?<div[^>]*>\s*([^<]*Rating)\s*</div>\s*<div[^>]*>\s*([0-9,]+)\s*</div>)re");
const text::Pattern singleRe(
    R"re((?is)Single\s+Thread\s+Rating\s*</div>\s*<div[^>]*>\s*([0-9,]+)\s*</div>)re");
// The first two cells of a table row, and <strong>Label:</strong> value pairs.
const text::Pattern rowRe(
    R"re((?is)<tr[^>]*>\s*<t[dh][^>]*>(.*?)</t[dh]>\s*<t[dh][^>]*>(.*?)</t[dh]>)re");
const text::Pattern strongRe(
    R"re((?is)<(?:strong|b)[^>]*>([^:<]{2,80}:?)</(?:strong|b)>\s*([^<\n]{1,200}))re");

constexpr std::size_t kMaxLabelBytes = 80;
constexpr std::size_t kMaxValueBytes = 200;

// Site suffixes of the page title, removed in this order.
constexpr std::array<std::string_view, 2> kNameSuffixes = {" PassMark CPU Mark",
                                                           " Videocard Benchmarks"};

constexpr std::array<std::string_view, 3> kSkippedLabels = {"baseline", "merchant", "processor"};

// The group texts of every pattern here follow from the bounds of its match, which the engine
// finds on its fast path (asking it for groups costs several times as much a match, and far more
// on a long match). Reading them back is exact because each pattern's pieces are fixed markup,
// runs that stop at the first character they exclude, and lazy runs that end at the first place
// where the rest of the pattern fits; the comments at each pattern say which is which. The
// markup read back is ASCII, and of the ASCII letters only k and s have a case partner outside
// ASCII (the Kelvin sign, the long s); no piece read here holds either, so comparing bytes
// ignoring ASCII case, and counting its bytes, is what the case-insensitive patterns do.

bool isDigitOrComma(char c) { return (c >= '0' && c <= '9') || c == ','; }

// The run of digits and commas that a match ends with, before "\s*</div>".
std::string_view trailingFigure(std::string_view m) {
  std::size_t end = m.size() - std::string_view("</div>").size();
  while (end > 0 && isPatternSpace(m[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && isDigitOrComma(m[start - 1])) --start;
  return m.substr(start, end - start);
}

// The content of an element whose match is "<name[^>]*>(.*?)</name>": from the end of the
// opening tag to the closing tag, which the lazy run reaches first and which ends the match.
std::string_view elementContent(std::string_view m, std::size_t closingSize) {
  const std::size_t start = pastTagEnd(m, 1);
  return m.substr(start, m.size() - closingSize - start);
}

// "</td>" or "</th>" at pos, in either letter case.
std::size_t pastCellClose(std::string_view m, std::size_t pos) {
  if (m.size() - pos < 5 || m[pos] != '<' || m[pos + 1] != '/' || lowerAscii(m[pos + 2]) != 't')
    return npos;
  const char k = lowerAscii(m[pos + 3]);
  return (k == 'd' || k == 'h') && m[pos + 4] == '>' ? pos + 5 : npos;
}

// "<td" or "<th" and the rest of the tag, at pos.
std::size_t pastCellOpen(std::string_view m, std::size_t pos) {
  if (pos == npos || m.size() - pos < 3 || m[pos] != '<' || lowerAscii(m[pos + 1]) != 't')
    return npos;
  const char k = lowerAscii(m[pos + 2]);
  return k == 'd' || k == 'h' ? pastTagEnd(m, pos + 3) : npos;
}

// The bounds of each successive match of `re` from `from` on, left to right without overlap.
// No pattern here matches the empty text, so each search goes on where the last match ended.
template <typename F>
void forEachMatch(const text::Pattern& re, const text::Subject& page, std::size_t from, F f) {
  const std::string_view body = page.original();
  std::string_view m[1];
  while (from < body.size() && re.find(page, from, m) && !m[0].empty()) {
    f(m[0]);
    from = static_cast<std::size_t>(m[0].data() - body.data()) + m[0].size();
  }
}

// Collects stats, keeping each label once ignoring letter case (appendUnique's rule) with a
// hash set of the lower-cased labels, as pages can carry thousands of labels.
class StatCollector {
 public:
  // The add step: cleans, bounds, filters and de-duplicates one candidate figure.
  void add(std::string_view k, std::string_view v) {
    std::string name = cleanFragment(k);
    if (name.empty() || name.size() > kMaxLabelBytes) return;
    std::string value = cleanFragment(v);
    if (value.empty() || value.size() > kMaxValueBytes) return;
    if (skipPassMarkStat(name, value)) return;
    if (!labels_.insert(text::toLower(name)).second) return;
    stats_.push_back(Stat{std::move(name), std::move(value)});
  }

  StatList take() { return std::move(stats_); }

 private:
  std::unordered_set<std::string> labels_;
  StatList stats_;
};

// Where the search for an element can begin: its first opening tag, when a closing tag
// follows somewhere after it; npos when the page cannot hold the element. Finding the tags
// directly is much cheaper than letting the engine read a page full of other tags.
std::size_t elementCandidate(std::string_view s, std::string_view open, std::string_view close) {
  const std::size_t at = findIgnoringCase(s, 0, open);
  return at != npos && findIgnoringCase(s, at, close) != npos ? at : npos;
}

std::string productName(const text::Subject& page) {
  const std::string_view body = page.original();
  std::string_view m[1];
  std::string_view raw;
  // "<h1[^>]*>(.*?)</h1>", "<title[^>]*>(.*?)</title>"
  const std::size_t h1 = elementCandidate(body, "<h1", "</h1>");
  if (h1 != npos && h1Re.find(page, h1, m)) raw = elementContent(m[0], 5);
  if (raw.empty()) {
    const std::size_t title = elementCandidate(body, "<title", "</title>");
    if (title != npos && titleRe.find(page, title, m)) raw = elementContent(m[0], 8);
  }
  std::string name = cleanFragment(raw);
  for (const std::string_view suffix : kNameSuffixes) {
    if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  }
  return name;
}

// "Average\s+(CPU|G3D|G2D)\s+Mark.*?<div..." read back from its bounds: group 1 is the three
// characters after the word and its white space; group 3 is the figure the match ends with.
void averageMarks(const text::Subject& page, StatCollector& stats) {
  // Every match begins with "average" and holds "rating" after it.
  const std::size_t from = findIgnoringCase(page.original(), 0, "average");
  if (from == npos || findIgnoringCase(page.original(), from, "rating") == npos) return;
  forEachMatch(directScoreRe, page, from, [&](std::string_view m) {
    const std::size_t kind = skipSpaces(m, std::string_view("Average").size());
    stats.add("Average " + text::toUpper(m.substr(kind, 3)) + " Mark", trailingFigure(m));
  });
}

// Where the search for the rating can begin: the first "single" in any letter case, its s
// possibly the long s U+017F, which folds to s. No match starts before it, and without one the
// page holds none; the engine, lacking a plain first byte to look for, would read it all.
std::size_t singleCandidate(std::string_view s) {
  for (std::size_t p = findIgnoringCase(s, 0, "ingle"); p != npos;
       p = findIgnoringCase(s, p + 1, "ingle")) {
    if (p >= 1 && (s[p - 1] == 's' || s[p - 1] == 'S')) return p - 1;
    if (p >= 2 && s[p - 2] == '\xC5' && s[p - 1] == '\xBF') return p - 2;
  }
  return npos;
}

// "Single\s+Thread\s+Rating\s*</div>\s*<div[^>]*>\s*([0-9,]+)\s*</div>": group 1 is the figure
// the match ends with.
void singleThread(const text::Subject& page, StatCollector& stats) {
  const std::size_t from = singleCandidate(page.original());
  std::string_view m[1];
  if (from != npos && singleRe.find(page, from, m)) {
    stats.add("Single Thread Rating", trailingFigure(m[0]));
  }
}

// "<tr[^>]*>\s*<t[dh][^>]*>(.*?)</t[dh]>\s*<t[dh][^>]*>(.*?)</t[dh]>": the first cell ends at
// the first closing cell tag followed by white space and an opening cell tag (what follows
// is again a lazy run, so the first such place is where the engine stops); the second cell
// ends where the match does.
void tableRows(const text::Subject& page, StatCollector& stats) {
  rowRe.forEach(page, 0, [&](std::span<const std::string_view> g) {
    const std::string_view m = g[0];
    const std::size_t first = pastCellOpen(m, skipSpaces(m, pastTagEnd(m, 3)));
    for (std::size_t e = m.find('<', first); e != npos; e = m.find('<', e + 1)) {
      const std::size_t close = pastCellClose(m, e);
      if (close == npos) continue;
      const std::size_t second = pastCellOpen(m, skipSpaces(m, close));
      if (second == npos) continue;
      stats.add(m.substr(first, e - first), m.substr(second, m.size() - 5 - second));
      return;
    }
  });
}

// "<(?:strong|b)[^>]*>([^:<]{2,80}:?)</(?:strong|b)>\s*([^<\n]{1,200})": group 1 runs from the
// end of the opening tag to the first '<', which opens the closing tag; after that tag, the
// greedy white space leaves group 2 the rest of the match, or gives back its last character
// when nothing else follows.
void labelPairs(const text::Subject& page, StatCollector& stats) {
  strongRe.forEach(page, 0, [&](std::span<const std::string_view> g) {
    const std::string_view m = g[0];
    const std::size_t labelStart = pastTagEnd(m, 1);
    const std::size_t labelEnd = m.find('<', labelStart);
    const std::size_t spaces = pastTagEnd(m, labelEnd);
    std::size_t valueStart = skipSpaces(m, spaces);
    if (valueStart == m.size()) --valueStart;
    std::string_view label = m.substr(labelStart, labelEnd - labelStart);
    if (label.ends_with(':')) label.remove_suffix(1);
    stats.add(label, m.substr(valueStart));
  });
}

}  // namespace

bool skipPassMarkStat(std::string_view k, std::string_view v) {
  const std::string lk = text::toLower(k);
  const std::string lv = text::toLower(v);
  for (const std::string_view label : kSkippedLabels) {
    if (lk == label) return true;
  }
  return k.find('"') != std::string_view::npos || v.find("\" +") != std::string_view::npos ||
         lk.find("detected and enabled") != std::string::npos ||
         lk.find("view current prices") != std::string::npos ||
         lv.find("for our website") != std::string::npos ||
         lv.find("selected cpu") != std::string::npos;
}

Detail parsePassMarkDetail(std::string_view body) {
  const text::Subject page(body);
  Detail detail;
  detail.name = productName(page);
  StatCollector stats;
  for (const Stat& s : passmarkSelectedStats(page)) stats.add(s.Name, s.Value);
  averageMarks(page, stats);
  singleThread(page, stats);
  tableRows(page, stats);
  labelPairs(page, stats);
  detail.stats = stats.take();
  return detail;
}

}  // namespace rigscout::scrape
