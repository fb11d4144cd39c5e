// A product detail page to its name and labelled figures.
#include "scrape/detail.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "scrape/clean.h"
#include "scrape/scan.h"
#include "scrape/selected.h"
#include "text/case.h"
#include "text/pattern.h"
#include "text/utf8.h"

namespace rigscout::scrape {

namespace {

// "Average CPU Mark" and its siblings: a heading, a "... Rating" div and the figure's div.
const text::Pattern directScoreRe(
    R"re((?is)Average\s+(CPU|G3D|G2D)\s+Mark.*?<div[^>]*>\s*([^<]*Rating)\s*</div>\s*<div[^>]*>\s*([0-9,]+)\s*</div>)re");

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
    std::optional<std::string> name = cleanFragmentWithin(k, kMaxLabelBytes);
    if (!name || name->empty()) return;
    std::optional<std::string> value = cleanFragmentWithin(v, kMaxValueBytes);
    if (!value || value->empty()) return;
    if (skipPassMarkStat(*name, *value)) return;
    if (!labels_.insert(text::toLower(*name)).second) return;
    stats_.push_back(Stat{std::move(*name), std::move(*value)});
  }

  StatList take() { return std::move(stats_); }

 private:
  std::unordered_set<std::string> labels_;
  StatList stats_;
};

// The content of the leftmost match of "<name[^>]*>(.*?)</name>", or empty when there is none;
// `open` is "<name" and `close` "</name>", in lower case. A match can only begin at the first
// opening tag: its "[^>]*>" ends at the first '>' after the name, and a closing tag after that
// '>' ends the lazy content at the first one. When no closing tag follows that '>', none follows
// the '>' of any later opening tag either, so the page holds no match. Scanning for the tags
// directly is much cheaper than letting the engine read a page full of other tags.
std::string_view elementContent(std::string_view s, std::string_view open, std::string_view close) {
  const std::size_t at = findIgnoringCase(s, 0, open);
  const std::size_t start = at == npos ? npos : pastTagEnd(s, at + open.size());
  if (start == npos) return {};
  const std::size_t end = findIgnoringCase(s, start, close);
  return end == npos ? std::string_view{} : s.substr(start, end - start);
}

std::string productName(const text::Subject& page) {
  const std::string_view body = page.original();
  std::string_view raw = elementContent(body, "<h1", "</h1>");
  if (raw.empty()) raw = elementContent(body, "<title", "</title>");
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

// Past `lower` at pos in any ASCII letter case (see CaseFinder for what it may hold), or npos.
std::size_t pastWord(std::string_view s, std::size_t pos, std::string_view lower) {
  return foldedAt(s, pos, lower) ? pos + lower.size() : npos;
}

// Past a run of at least one \s, or npos.
std::size_t skipSomeSpaces(std::string_view s, std::size_t pos) {
  const std::size_t end = skipSpaces(s, pos);
  return end == pos ? npos : end;
}

// The figure of "Single\s+Thread\s+Rating\s*</div>\s*<div[^>]*>\s*([0-9,]+)\s*</div>" when a match
// begins at the s before `ingle` (where "ingle" stands), else a view without data. Each piece
// ends at the first place it can: the white-space runs stand before a letter or '<', "[^>]*>"
// ends at the first '>', and the figure's run stands before white space or '<'; so the pattern
// can match there in one way only, and this follows it.
std::string_view singleAt(std::string_view s, std::size_t ingle) {
  std::size_t p = skipSomeSpaces(s, ingle + 5);
  p = skipSomeSpaces(s, pastWord(s, p, "thread"));
  p = skipSpaces(s, pastWord(s, p, "rating"));
  p = skipSpaces(s, pastWord(s, p, "</div>"));
  p = skipSpaces(s, pastTagEnd(s, pastWord(s, p, "<div")));
  if (p == npos) return {};
  std::size_t end = p;
  while (end < s.size() && isDigitOrComma(s[end])) ++end;
  if (end == p || pastWord(s, skipSpaces(s, end), "</div>") == npos) return {};
  return s.substr(p, end - p);
}

// The figure of the leftmost match of the Single Thread Rating pattern, tried at every "single"
// in any letter case, its s possibly the long s U+017F, which folds to s. The engine, lacking a
// plain first byte to look for, would read the whole page after the first near miss.
void singleThread(const text::Subject& page, StatCollector& stats) {
  const std::string_view s = page.original();
  CaseFinder ingles(s, "ingle");
  for (std::size_t p = ingles.find(0); p != npos; p = ingles.find(p + 1)) {
    const bool single = (p >= 1 && (s[p - 1] == 's' || s[p - 1] == 'S')) ||
                        (p >= 2 && s[p - 2] == '\xC5' && s[p - 1] == '\xBF');
    if (!single) continue;
    const std::string_view figure = singleAt(s, p);
    if (figure.data() != nullptr) {
      stats.add("Single Thread Rating", figure);
      return;
    }
  }
}

// The first "</td>" or "</th>" at or after pos, in either letter case; the position of its '<'.
std::size_t findCellClose(std::string_view s, std::size_t pos) {
  for (std::size_t e = s.find('<', pos); e != npos; e = s.find('<', e + 1)) {
    if (pastCellClose(s, e) != npos) return e;
  }
  return npos;
}

// Each successive match of "<tr[^>]*>\s*<t[dh][^>]*>(.*?)</t[dh]>\s*<t[dh][^>]*>(.*?)</t[dh]>",
// found by scanning the markup rather than by the engine, which on pages full of rows that never
// close spends far longer on them. Every piece is decided by the first place where it can end:
// "[^>]*>" ends at the first '>', the greedy "\s*" before a '<' takes all the white space, and
// each lazy run stops at the first place where the rest fits. The rest after the first cell fits
// at the first closing cell tag followed by white space and an opening cell tag when a closing
// cell tag follows that tag; if it does not, it fits at no later place either. A row open at a
// later "<tr" has its first cell begin no earlier, so when the first cell of the leftmost
// candidate finds no such place, no match is left in the page. Every "<tr" before a '>' ends its
// tag at that '>' and meets the same text after it: when that text opens no cell, the next
// candidate is the first "<tr" past the '>', so openings that share one '>' are read once, not
// once each. f gets the two cell contents.
template <typename F>
void forEachRow(std::string_view body, F f) {
  std::size_t from = 0;
  while (true) {
    const std::size_t tr = findIgnoringCase(body, from, "<tr");
    if (tr == npos) return;
    const std::size_t tagEnd = pastTagEnd(body, tr + 3);
    if (tagEnd == npos) return;  // no tag ends any more, so no row can
    const std::size_t first = pastCellOpen(body, skipSpaces(body, tagEnd));
    if (first == npos) {
      from = tagEnd;
      continue;
    }
    std::size_t e = findCellClose(body, first);
    std::size_t second = npos;
    while (e != npos) {
      const std::size_t open = skipSpaces(body, pastCellClose(body, e));
      if (open + 3 <= body.size() && body[open] == '<' && lowerAscii(body[open + 1]) == 't' &&
          (lowerAscii(body[open + 2]) == 'd' || lowerAscii(body[open + 2]) == 'h')) {
        second = pastTagEnd(body, open + 3);
        break;
      }
      e = findCellClose(body, e + 1);
    }
    if (second == npos) return;
    const std::size_t end = findCellClose(body, second);
    if (end == npos) return;
    f(body.substr(first, e - first), body.substr(second, end - second));
    from = end + 5;
  }
}

void tableRows(const text::Subject& page, StatCollector& stats) {
  forEachRow(page.original(),
             [&](std::string_view label, std::string_view value) { stats.add(label, value); });
}

// Past "strong" (its s also the long s U+017F, which folds to s) or "b" at pos, in either
// letter case; npos when neither stands there. The two never begin alike, so at most one can.
std::size_t pastStrongOrB(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return npos;
  if (lowerAscii(s[pos]) == 'b') return pos + 1;
  std::size_t p = pos;
  if (lowerAscii(s[p]) == 's') {
    ++p;
  } else if (s.substr(p, 2) == "\xC5\xBF") {
    p += 2;
  } else {
    return npos;
  }
  return pastWord(s, p, "trong");
}

// Bytes of the character at pos, an invalid byte counting as one, as the engine reads it.
std::size_t charLen(std::string_view s, std::size_t pos) {
  return static_cast<unsigned char>(s[pos]) < 0x80 ? 1 : text::decodeRune(s, pos).len;
}

// Each successive match of "<(?:strong|b)[^>]*>([^:<]{2,80}:?)</(?:strong|b)>\s*([^<\n]{1,200})",
// found by scanning the markup: the engine's automaton grows large on the counted runs, and
// pages full of near misses keep it busy. At a '<' the pattern can match in one way only: the
// tag name is strong or b (never both), "[^>]*>" ends at the first '>', the label run must
// reach the first ':' or '<' (a shorter run leaves a character that neither ":?" nor "<" takes),
// so it matches only when that run holds 2 to 80 characters; the colon is taken when it stands
// there, and the closing tag must follow. The greedy white space then leaves the value as the
// longest run of up to 200 characters that are neither '<' nor a line feed; when none follows,
// it gives back its last character that is not a line feed, which is then the value. All that
// follows the tag's '>' is the same for every opening tag before that '>': when one of them
// fails, all of them do, and the next candidate is the first '<' past the '>'. f gets the label
// run (colon included) and the value.
template <typename F>
void forEachLabelPair(std::string_view s, F f) {
  constexpr std::size_t kMaxLabelChars = 80;
  constexpr std::size_t kMaxValueChars = 200;
  std::size_t lt = s.find('<');
  while (lt != npos) {
    const std::size_t name = pastStrongOrB(s, lt + 1);
    if (name == npos) {
      lt = s.find('<', lt + 1);
      continue;
    }
    const std::size_t gt = s.find('>', name);
    if (gt == npos) return;  // no tag can end any more
    const std::size_t labelStart = gt + 1;
    std::size_t labelEnd = labelStart;
    std::size_t chars = 0;
    while (labelEnd < s.size() && s[labelEnd] != ':' && s[labelEnd] != '<' &&
           chars <= kMaxLabelChars) {
      labelEnd += charLen(s, labelEnd);
      ++chars;
    }
    std::size_t close = labelEnd;
    if (close < s.size() && s[close] == ':') ++close;
    std::size_t afterClose = npos;
    if (chars >= 2 && chars <= kMaxLabelChars && close + 1 < s.size() && s[close] == '<' &&
        s[close + 1] == '/') {
      const std::size_t closeName = pastStrongOrB(s, close + 2);
      if (closeName != npos && closeName < s.size() && s[closeName] == '>') {
        afterClose = closeName + 1;
      }
    }
    if (afterClose == npos) {
      lt = s.find('<', gt + 1);
      continue;
    }
    std::size_t valueStart = skipSpaces(s, afterClose);
    std::size_t valueEnd = valueStart;
    chars = 0;
    while (valueEnd < s.size() && s[valueEnd] != '<' && s[valueEnd] != '\n' &&
           chars < kMaxValueChars) {
      valueEnd += charLen(s, valueEnd);
      ++chars;
    }
    if (chars == 0) {
      // Give back white space up to a character that is not a line feed.
      while (valueStart > afterClose && s[valueStart - 1] == '\n') --valueStart;
      if (valueStart == afterClose) {
        lt = s.find('<', gt + 1);
        continue;
      }
      --valueStart;
      valueEnd = valueStart + 1;
    }
    f(s.substr(labelStart, close - labelStart), s.substr(valueStart, valueEnd - valueStart));
    lt = s.find('<', valueEnd);
  }
}

void labelPairs(const text::Subject& page, StatCollector& stats) {
  forEachLabelPair(page.original(), [&](std::string_view label, std::string_view value) {
    if (label.ends_with(':')) label.remove_suffix(1);
    stats.add(label, value);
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
