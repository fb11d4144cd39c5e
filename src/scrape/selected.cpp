// The highlighted product of a detail page, and the rules that keep stat lists tidy.
#include "scrape/selected.h"

#include <optional>
#include <span>
#include <utility>

#include "scrape/clean.h"
#include "scrape/scan.h"
#include "text/case.h"
#include "text/pattern.h"
#include "text/space.h"

namespace rigscout::scrape {

namespace {

// The product id: a script variable, or else a member of an object literal.
const text::Pattern varIdRe(R"re((?is)var\s+(?:cpu|gpu|videocard)DetailsId\s*=\s*["']?(\d+))re");
const text::Pattern memberIdRe(
    R"re((?is)["'](?:cpu|gpu|videocard)DetailsId["']\s*:\s*["']?(\d+))re");

// The classed spans of the pk item.
const text::Pattern prdnameRe(
    R"re((?is)<span[^>]+class=["'][^"']*prdname[^"']*["'][^>]*>(.*?)</span>)re");
const text::Pattern markNewwRe(
    R"re((?is)<span[^>]+class=["'][^"']*mark-neww[^"']*["'][^>]*>(.*?)</span>)re");
const text::Pattern countRe(
    R"re((?is)<span[^>]+class=["'][^"']*count[^"']*["'][^>]*>(.*?)</span>)re");
const text::Pattern priceNewwRe(
    R"re((?is)<span[^>]+class=["'][^"']*price-neww[^"']*["'][^>]*>(.*?)</span>)re");

// The argument list of the first onclick handler, and the numbers in it.
const text::Pattern onclickRe(R"re((?is)onclick=["'][^(]*\((.*?)\))re");
const text::Pattern numberRe(R"re(['"]?(-?(?:\d{1,3},)*\d+(?:\.\d+)?)['"]?)re");

// The bounds of the leftmost match in an already prepared subject, or an empty view.
std::string_view leftmost(const text::Pattern& re, const text::Subject& s) {
  std::string_view m[1];
  return re.find(s, 0, m) ? m[0] : std::string_view{};
}

// The run of digits a match ends with: group 1 of both id patterns.
std::string_view trailingDigits(std::string_view m) {
  std::size_t start = m.size();
  while (start > 0 && m[start - 1] >= '0' && m[start - 1] <= '9') --start;
  return m.substr(start);
}

// The leftmost match of the member form. Every match holds "etail" (of DetailsId, in any letter
// case) at most 11 bytes after its start, behind the quote and "videocard" and "D"; so the
// search can begin 11 bytes before the first "etail", and without one there is no match. The
// engine could not skip ahead on its own: the pattern begins with a quote, which pages are full
// of.
std::string_view memberId(const text::Subject& page) {
  const std::size_t etail = findIgnoringCase(page.original(), 0, "etail");
  if (etail == npos) return {};
  std::string_view m[1];
  const std::size_t from = etail >= 11 ? etail - 11 : 0;
  return memberIdRe.find(page, from, m) ? m[0] : std::string_view{};
}

// Past "pk" or "rk" (`key`, lower case) and the product id at pos, or npos: the letters in either
// case, the k also the Kelvin sign U+212A, which folds to k; the id is digits, which fold to
// nothing else.
std::size_t pastItemKey(std::string_view s, std::size_t pos, char key, std::string_view id) {
  if (pos >= s.size() || lowerAscii(s[pos]) != key) return npos;
  std::size_t p = pos + 1;
  if (p < s.size() && lowerAscii(s[p]) == 'k') {
    ++p;
  } else if (s.substr(p, 3) == "\xE2\x84\xAA") {
    p += 3;
  } else {
    return npos;
  }
  return s.substr(p, id.size()) == id ? p + id.size() : npos;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

// Whether "id=["']<key><id>["']" stands somewhere in [from, to), the attributes of a tag that
// ends at `to`.
bool holdsItemId(std::string_view s, std::size_t from, std::size_t to, char key,
                 std::string_view id) {
  for (std::size_t eq = s.find('=', from + 2); eq < to; eq = s.find('=', eq + 1)) {
    if (!foldedAt(s, eq - 2, "id") || eq + 1 >= to || !isQuote(s[eq + 1])) continue;
    const std::size_t end = pastItemKey(s, eq + 2, key, id);
    if (end < to && isQuote(s[end])) return true;
  }
  return false;
}

// The content of the pk or rk list item of product `id` (`key` "pk" or "rk"): group 1 of the
// leftmost match of "<li[^>]+id=["']<key><id>["'][^>]*>(.*?)</li>", ignoring case, found by
// scanning the markup rather than by compiling that pattern for each page. A match at a "<li"
// ends its tag at the first '>' after it, whichever id attribute the greedy run leaves to the
// rest, so it holds the attribute before that '>' or does not match there; every "<li" before
// the same '>' sees fewer attributes, so the next candidate is the first past it. The content
// then ends at the first "</li>" after the '>'; when there is none, no later item has one either.
std::string_view itemContent(std::string_view key, std::string_view id, std::string_view s) {
  CaseFinder items(s, "<li");
  for (std::size_t lt = items.find(0); lt != npos;) {
    const std::size_t gt = s.find('>', lt + 3);
    if (gt == npos) return {};
    // "[^>]+" takes at least one character before the attribute.
    if (holdsItemId(s, lt + 4, gt, key[0], id)) {
      const std::size_t end = findIgnoringCase(s, gt + 1, "</li>");
      return end == npos ? std::string_view{} : s.substr(gt + 1, end - gt - 1);
    }
    lt = items.find(gt + 1);
  }
  return {};
}

// Where "class" ends right before `eq` (its '='), each s also the long s U+017F, which folds to
// s; the keyword's start, or npos.
std::size_t classKeyword(std::string_view m, std::size_t eq) {
  std::size_t p = eq;
  for (const char want : {'s', 's', 'a', 'l', 'c'}) {
    if (want == 's' && p >= 2 && m[p - 2] == '\xC5' && m[p - 1] == '\xBF') {
      p -= 2;
    } else if (p >= 1 && lowerAscii(m[p - 1]) == want) {
      --p;
    } else {
      return npos;
    }
  }
  return p;
}

// The content of a span match, "<span[^>]+class=["'][^"']*word[^"']*["'][^>]*>(.*?)</span>",
// read from its bounds: the class attribute stands before the tag's first '>' (which may lie
// inside its value); after the value's closing quote, the first quote after the opening one,
// the tag ends at the first '>'; and the lazy content ends at the closing tag that ends the
// match. Which class attribute the greedy "[^>]+" takes is plain only when there is one
// before the first '>'; for several, nullopt, and the engine decides.
std::optional<std::string_view> spanContent(std::string_view m) {
  // "<span" is 5 bytes, or 6 with the long s.
  const std::size_t nameEnd = m[1] == '\xC5' ? 6 : 5;
  const std::size_t firstGt = m.find('>', nameEnd);
  std::size_t attr = npos;
  for (std::size_t eq = m.find('=', nameEnd); eq != npos && eq < firstGt;
       eq = m.find('=', eq + 1)) {
    if (m[eq + 1] != '"' && m[eq + 1] != '\'') continue;
    const std::size_t keyword = classKeyword(m, eq);
    if (keyword == npos || keyword <= nameEnd) continue;
    if (attr != npos) return std::nullopt;
    attr = eq;
  }
  if (attr == npos) return std::nullopt;
  std::size_t quote = attr + 2;
  while (quote < m.size() && m[quote] != '"' && m[quote] != '\'') ++quote;
  const std::size_t start = pastTagEnd(m, quote + 1);
  // "</span>" is 7 bytes, or 8 with the long s.
  const std::size_t closing = m[m.size() - 5] == '\xBF' ? 8 : 7;
  if (start == npos || start + closing > m.size()) return std::nullopt;
  return m.substr(start, m.size() - closing - start);
}

// The cleaned content of the first span that `re` finds.
std::string spanText(const text::Pattern& re, const text::Subject& row) {
  std::string_view g[2];
  if (!re.find(row, 0, std::span<std::string_view>(g, 1))) return {};
  if (const std::optional<std::string_view> content = spanContent(g[0])) {
    return cleanFragment(*content);
  }
  if (!re.find(row, 0, g)) return {};
  return cleanFragment(g[1]);
}

// A number text without its commas, surrounding white space and one trailing ".0".
std::string cleanNumber(std::string_view s) {
  std::string noCommas;
  noCommas.reserve(s.size());
  for (const char c : s) {
    if (c != ',') noCommas += c;
  }
  std::string_view t = text::trimSpace(noCommas);
  if (t.size() >= 2 && t.ends_with(".0")) t.remove_suffix(2);
  return std::string(t);
}

}  // namespace

StatList passmarkSelectedStats(std::string_view body) {
  return passmarkSelectedStats(text::Subject(body));
}

StatList passmarkSelectedStats(const text::Subject& page) {
  StatList stats;
  std::string id(trailingDigits(leftmost(varIdRe, page)));
  if (id.empty()) id = trailingDigits(memberId(page));
  if (id.empty()) return stats;

  const std::string_view row = itemContent("pk", id, page.original());
  if (!row.empty()) {
    const text::Subject item(row);
    const std::string name = spanText(prdnameRe, item);
    const std::string score = spanText(markNewwRe, item);
    const std::string value = spanText(countRe, item);
    const std::string price = spanText(priceNewwRe, item);
    if (!name.empty()) appendUnique(stats, {"Matched Product", name});
    if (!score.empty()) appendUnique(stats, {"PassMark Score", score});
    if (!value.empty()) appendUnique(stats, {"Value", value});
    if (!price.empty()) appendUnique(stats, {"Price", price});

    // The handler's arguments hold the rank and the sample count; on some pages the score
    // comes first, and the rank is then the second number.
    const std::vector<std::string> nums = onclickNumbers(row);
    if (nums.size() >= 3) {
      appendUnique(stats, {"Rank", sameNumber(nums[0], score) ? nums[1] : nums[0]});
      appendUnique(stats, {"Samples", nums[2]});
    }
  }

  const std::string_view rankRow = itemContent("rk", id, page.original());
  if (!rankRow.empty()) {
    const std::string score = spanText(countRe, text::Subject(rankRow));
    if (!score.empty()) appendUnique(stats, {"PassMark Score", score});
  }
  return stats;
}

std::vector<std::string> onclickNumbers(std::string_view row) {
  std::vector<std::string> nums;
  // "onclick=["'][^(]*\((.*?)\)": the '(' is the first after onclick= and its quote, and the
  // lazy payload ends at the ')' that ends the match.
  const std::string_view m = leftmost(onclickRe, text::Subject(row));
  if (m.empty()) return nums;
  const std::size_t open = m.find('(');
  const std::string_view payload = m.substr(open + 1, m.size() - 1 - (open + 1));
  if (payload.empty()) return nums;
  // "['"]?(number)['"]?": the number neither begins nor ends with a quote, so group 1 is the
  // match without the quote it may begin and the quote it may end with.
  numberRe.forEach(payload, 0, [&](std::span<const std::string_view> g) {
    std::string_view n = g[0];
    if (n.front() == '\'' || n.front() == '"') n.remove_prefix(1);
    if (n.back() == '\'' || n.back() == '"') n.remove_suffix(1);
    nums.emplace_back(n);
  });
  return nums;
}

bool sameNumber(std::string_view a, std::string_view b) { return cleanNumber(a) == cleanNumber(b); }

void appendUnique(StatList& stats, Stat next) {
  const std::string key = text::toLower(next.Name);
  for (const Stat& s : stats) {
    if (text::toLower(s.Name) == key) return;
  }
  stats.push_back(std::move(next));
}

}  // namespace rigscout::scrape
