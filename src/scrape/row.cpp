// Benchmark-list rows: the row pattern, and the reader that finds every row with its groups.
#include "scrape/row.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scrape/scan.h"
#include "text/ascii.h"
#include "text/pattern.h"

namespace rigscout::scrape {

namespace {

// One list row: a link cell and four figure cells. "%s" is the slot for the detail paths.
constexpr std::string_view kRowPattern =
    R"re((?is)<tr[^>]*>\s*<td[^>]*>\s*<a[^>]+href=["']([^"']*(?:%s)\?[^"']*(?:cpu|gpu)=[^"']*(?:&amp;|&)id=\d+[^"']*)["'][^>]*>(.*?)</a>\s*</td>\s*<td[^>]*>(.*?)</td>\s*<td[^>]*>(.*?)</td>\s*<td[^>]*>(.*?)</td>\s*<td[^>]*>(.*?)</td>\s*</tr>)re";

}  // namespace

std::string passmarkRowPattern(std::span<const std::string_view> detailPaths) {
  std::string alternation;
  for (std::size_t i = 0; i < detailPaths.size(); ++i) {
    if (i > 0) alternation += '|';
    alternation += text::quoteMeta(detailPaths[i]);
  }
  const std::size_t slot = kRowPattern.find("%s");
  std::string pattern(kRowPattern.substr(0, slot));
  pattern += alternation;
  pattern += kRowPattern.substr(slot + 2);
  return pattern;
}

namespace {

// The groups of an engine match in [from, to) of the page, as views into the original text.
bool engineGroups(const RE2& re, const text::Subject& page, std::size_t from, std::size_t to,
                  RowGroups& out) {
  const std::string_view m = page.matchable();
  std::array<re2::StringPiece, 7> sp;
  if (!re.Match(re2::StringPiece(m.data(), m.size()), from, to, RE2::ANCHOR_START, sp.data(),
                static_cast<int>(sp.size()))) {
    return false;
  }
  for (std::size_t i = 0; i < sp.size(); ++i) {
    out[i] = sp[i].data() == nullptr
                 ? std::string_view{}
                 : page.toOriginal(std::string_view(sp[i].data(), sp[i].size()));
  }
  return true;
}

constexpr Markup kRowOpen("<tr");
constexpr Markup kCellOpen("<td");
constexpr Markup kLinkOpen("<a");
constexpr Markup kLinkClose("</a>");
constexpr Markup kCellClose("</td>");
constexpr Markup kRowClose("</tr>");
// The closing markup as it mostly stands, without white space between the tags.
constexpr Markup kLinkCellCell("</a></td><td");
constexpr Markup kCellCell("</td><td");
constexpr Markup kCellRow("</td></tr>");
constexpr Markup kHref("href");
constexpr Markup kSpaceHref(" href=");
constexpr Markup kCpu("cpu");
constexpr Markup kGpu("gpu");
constexpr Markup kId("id=");
constexpr Markup kAmpId("amp;id=");

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What the row reader could tell about the row pattern at one place: a match, no match, that
// only the engine can tell, or (on a page still arriving) that bytes not yet there decide.
enum class Verdict : std::uint8_t { match, none, unsure, more };

// How far the reading of one place may look for the ends of its groups: up to the first "<tr"
// after the link text begins (reading a page), or to the end of the text (reading a match the
// engine has found, which bounds the reading itself). Reading such a match, the reader also
// knows that the tag's only href attribute, when it has one, is the one the engine took.
enum class Reach : std::uint8_t { nextRow, end };

// Reads rows of the usual shape by scanning bytes, and says for every "<tr" of the page
// whether the row pattern matches there (with its groups), does not match there, or whether
// it cannot tell, which leaves that place to the engine.
//
// A match can only begin at "<tr". Up to the link text every step of the pattern is fixed but
// one, "[^>]+href=", which picks among several href attributes of the tag by what follows.
// Every group but the first is a lazy ".*?" whose end is the first place where a fixed run of
// markup follows ("</a>", "</td>", "<td...>", "</tr>" with optional white space between).
// Whatever follows that markup begins with another lazy ".*?" (or is the end of the pattern),
// so if the rest of the pattern matches from a later place it also matches from the first one:
// the first place where the markup fits is where a backtracking matcher ends the group. On a
// page the reader looks for those places only up to the first "<tr" after the link text
// begins, so that every byte is looked at by a bounded number of places, and leaves the place
// to the engine when a group has not ended by then; on a match the engine has found, the match
// bounds the reading and the reader looks up to its end (Reach::end).
//
// On a page that is still arriving (`whole` false) the reader marks every step whose outcome
// the end of the text decides: a search that found nothing, markup or white space that runs
// to the end. A verdict without such a step is the verdict on the whole page, since every byte
// it read is there and every search stopped at a byte it found; a verdict with one is "more".
//
// The reach is a template argument, so that each use compiles to a reader of its own.
template <Reach reach>
class RowReader {
 public:
  RowReader(std::string_view page, const RowPaths& paths, bool whole)
      : s_(page), paths_(paths), whole_(whole), gt_(page, '>'), dq_(page, '"'), sq_(page, '\'') {}

  // The verdict at q, where "<tr" stands.
  Verdict at(std::size_t q, RowGroups& out) {
    // <tr[^>]*>: whatever follows the tag's '>' decides alone, so a place whose tag ends where
    // the last one that did not match ended does not match either.
    bail_ = false;
    more_ = false;
    const std::size_t trEnd = gt_.at(q + 3);
    if (trEnd == npos) return whole_ ? Verdict::none : Verdict::more;
    if (trEnd == lastNone_) return Verdict::none;
    const Verdict v = afterRowTag(q, trEnd, out);
    if (more_) return Verdict::more;
    if (v == Verdict::none) lastNone_ = trEnd;
    return v;
  }

 private:
  // Marks that the end of the text decided; on the whole page the end is the end.
  std::size_t atEnd() {
    if (!whole_) more_ = true;
    return npos;
  }
  std::size_t spaces(std::size_t pos) {
    if (pos == npos) return npos;
    pos = skipSpaces(s_, pos);
    if (pos == s_.size()) atEnd();
    return pos;
  }
  // Past "[^>]*>" from pos.
  std::size_t pastGt(std::size_t pos) {
    if (pos == npos) return npos;
    if (pos < s_.size() && s_[pos] == '>') return pos + 1;  // a tag without attributes
    const std::size_t gt = gt_.at(pos);
    return gt == npos ? atEnd() : gt + 1;
  }
  std::size_t lit(std::size_t pos, const Markup& m) {
    if (pos == npos) return npos;
    if (s_.size() - pos < m.size()) return atEnd();
    return m.at(s_, pos) ? pos + m.size() : npos;
  }

  Verdict afterRowTag(std::size_t q, std::size_t trEnd, RowGroups& out) {
    // \s*<td[^>]*>\s*<a
    const std::size_t afterA = lit(spaces(pastGt(lit(spaces(trEnd + 1), kCellOpen))), kLinkOpen);
    if (afterA == npos) return Verdict::none;

    // [^>]+href=["']: the attribute stands before the tag's first '>', after at least one
    // other byte. Being greedy, [^>]+ tries the last such attribute first and an earlier one
    // only when the rest of the pattern fails after the later. Group 1 holds no quote and is
    // followed by one, so it ends at the first quote.
    std::size_t hrefStart = npos;
    std::size_t hrefEnd = npos;
    if (kSpaceHref.at(s_, afterA) && s_.size() - afterA > 6 &&
        (s_[afterA + 6] == '"' || s_[afterA + 6] == '\'')) {
      // The usual tag, <a href="...">: the link's closing quote ends the tag. A quote cannot
      // stand inside the link, nor before it, so the tag holds no other href attribute.
      const std::size_t start = afterA + 7;
      const std::size_t end = std::min(dq_.at(start), sq_.at(start));
      if (end != npos && end + 1 < s_.size() && s_[end + 1] == '>') {
        const Verdict fits = onlyHrefFits(s_.substr(start, end - start));
        if (fits != Verdict::match) return fits;
        hrefStart = start;
        hrefEnd = end;
      }
    }
    if (hrefStart == npos && !hrefs(afterA, hrefStart, hrefEnd)) return Verdict::none;
    if (more_) return Verdict::more;
    if (hrefStart == npos) return Verdict::unsure;
    // Should the rest fail after this attribute, an earlier one would be tried: from here on
    // the reader only says that a match follows, and leaves every other outcome to the engine.

    // [^>]*> ends the tag.
    const std::size_t text = pastGt(hrefEnd + 1);
    if (text == npos) return Verdict::unsure;

    std::size_t cellEnd[5];
    std::size_t next[5];
    // (.*?)</a>\s*</td>\s*<td[^>]*>
    if (!firstFit(
            text,
            [&](std::size_t e) {
              // Mostly written without white space between the tags.
              if (kLinkCellCell.at(s_, e)) return pastCellTag(e + kLinkCellCell.size());
              return pastCellTag(
                  lit(spaces(lit(spaces(lit(e, kLinkClose)), kCellClose)), kCellOpen));
            },
            cellEnd[0], next[0])) {
      return Verdict::unsure;
    }
    // (.*?)</td>\s*<td[^>]*> three times
    for (int i = 1; i <= 3; ++i) {
      if (!firstFit(
              next[i - 1],
              [&](std::size_t e) {
                if (kCellCell.at(s_, e)) return pastCellTag(e + kCellCell.size());
                return pastCellTag(lit(spaces(lit(e, kCellClose)), kCellOpen));
              },
              cellEnd[i], next[i])) {
        return Verdict::unsure;
      }
    }
    // (.*?)</td>\s*</tr>
    if (!firstFit(
            next[3],
            [&](std::size_t e) {
              if (kCellRow.at(s_, e)) return e + kCellRow.size();
              return lit(spaces(lit(e, kCellClose)), kRowClose);
            },
            cellEnd[4], next[4])) {
      return Verdict::unsure;
    }

    out[0] = s_.substr(q, next[4] - q);
    out[1] = s_.substr(hrefStart, hrefEnd - hrefStart);
    out[2] = s_.substr(text, cellEnd[0] - text);
    for (std::size_t i = 1; i <= 4; ++i) {
      out[i + 2] = s_.substr(next[i - 1], cellEnd[i] - next[i - 1]);
    }
    return Verdict::match;
  }

  // The href attribute that group 1 takes, in a tag of any shape: false when none fits; true,
  // with hrefStart left at npos, when the engine must decide.
  bool hrefs(std::size_t afterA, std::size_t& hrefStart, std::size_t& hrefEnd) {
    const std::size_t tagEnd = gt_.at(afterA);
    if (tagEnd == npos) return atEnd(), false;
    if (tagEnd < afterA + 5) return false;
    // The href attributes of the tag, where at least one byte stands before "href".
    std::array<std::size_t, 8> found;
    std::size_t count = 0;
    const std::string_view tag = s_.substr(0, tagEnd);
    for (std::size_t eq = findByte(tag, '=', afterA + 5); eq != npos;
         eq = findByte(tag, '=', eq + 1)) {
      if (eq + 1 >= tagEnd || (s_[eq + 1] != '"' && s_[eq + 1] != '\'')) continue;
      if (!kHref.at(s_, eq - 4)) continue;
      if (count == found.size()) return true;
      found[count++] = eq + 2;
    }
    for (std::size_t i = count; i-- > 0;) {
      const std::size_t start = found[i];
      // The nearer quote of the two decides; the end decides only when neither is there.
      const std::size_t end = std::min(dq_.at(start), sq_.at(start));
      if (end == npos) {
        atEnd();
        continue;
      }
      const std::string_view href = s_.substr(start, end - start);
      const Verdict fits = count == 1 ? onlyHrefFits(href) : hrefFits(href);
      if (fits == Verdict::unsure) return true;
      if (fits == Verdict::match) {
        hrefStart = start;
        hrefEnd = end;
        return true;
      }
    }
    return false;
  }

  // The first e from `from` on at which `closing` fits, and where the markup it read ends;
  // false when, on a page, a "<tr" or a cell tag holding a '<' comes first. Every '<' up to the fit
  // is looked at here, except those of the closing markup, which the cell tags aside are fixed.
  template <typename F>
  bool firstFit(std::size_t from, F closing, std::size_t& e, std::size_t& end) {
    for (e = findByte(s_, '<', from); e != npos; e = findByte(s_, '<', e + 1)) {
      if (s_.size() - e < 3) return atEnd(), false;
      if (reach == Reach::nextRow && lowerAscii(s_[e + 1]) == 't' && lowerAscii(s_[e + 2]) == 'r') {
        return false;
      }
      end = closing(e);
      if (bail_ || more_) return false;
      if (end != npos) return true;
    }
    return atEnd(), false;
  }

  // Past "[^>]*>" of a cell tag, whose own "<td" is read. On a page, a tag that holds a '<' (and
  // so might hold a "<tr") stops the reading.
  std::size_t pastCellTag(std::size_t pos) {
    const std::size_t end = pastGt(pos);
    if (reach == Reach::nextRow && end != npos && end > pos + 1 &&
        s_.substr(pos, end - pos).find('<') != std::string_view::npos) {
      bail_ = true;
    }
    return end;
  }

  // Whether the tag's only href attribute is group 1: on a match the engine has found, it is,
  // where the reader cannot compare it itself.
  Verdict onlyHrefFits(std::string_view v) const {
    const Verdict fits = hrefFits(v);
    return reach == Reach::end && fits == Verdict::unsure ? Verdict::match : fits;
  }

  // Whether the href (which holds no quote) is group 1 of the pattern:
  // [^"']*(?:paths)\?[^"']*(?:cpu|gpu)=[^"']*(?:&amp;|&)id=\d+[^"']*, ignoring case. Taking the
  // earliest end of each piece leaves the most room for the pieces after it.
  Verdict hrefFits(std::string_view v) const {
    // Just past the earliest path with its '?'.
    std::size_t query = npos;
    for (const Markup& pathQuery : paths_.withQuery) {
      // A link that begins with a path (that holds no '?') and its '?' has its first '?'
      // there, so no path ends earlier, whatever the letters of the rest fold to.
      if (pathQuery.at(v, 0)) {
        query = pathQuery.size();
        break;
      }
    }
    // Otherwise each '?' is tried in turn, and the first that ends a path ends the earliest;
    // k and s also fold to characters outside ASCII, which only the engine compares.
    if (query == npos && paths_.fold && !text::isAscii(v)) return Verdict::unsure;
    for (std::size_t q = query == npos ? findByte(v, '?', 0) : npos; q != npos;
         q = findByte(v, '?', q + 1)) {
      for (const std::string& path : paths_.lower) {
        if (q >= path.size() && foldedAt(v, q - path.size(), path)) {
          query = q + 1;
          break;
        }
      }
      if (query != npos) break;
    }
    if (query == npos) return Verdict::none;
    // Just past the earliest "cpu=" or "gpu=" from there on.
    std::size_t key = npos;
    if (v.size() - query >= 4 && v[query + 3] == '=' && (kCpu.at(v, query) || kGpu.at(v, query))) {
      key = query + 4;  // the key right after the '?'
    }
    for (std::size_t eq = key == npos ? findByte(v, '=', query) : npos; eq != npos;
         eq = findByte(v, '=', eq + 1)) {
      if (eq >= query + 3 && (kCpu.at(v, eq - 3) || kGpu.at(v, eq - 3))) {
        key = eq + 1;
        break;
      }
    }
    if (key == npos) return Verdict::none;
    for (std::size_t amp = findByte(v, '&', key); amp != npos; amp = findByte(v, '&', amp + 1)) {
      if (kId.at(v, amp + 1) && amp + 4 < v.size() && isDigit(v[amp + 4])) {
        return Verdict::match;
      }
      if (kAmpId.at(v, amp + 1) && amp + 8 < v.size() && isDigit(v[amp + 8])) {
        return Verdict::match;
      }
    }
    return Verdict::none;
  }

  std::string_view s_;
  const RowPaths& paths_;
  bool whole_;
  NextByte gt_;
  NextByte dq_;
  NextByte sq_;
  std::size_t lastNone_ = npos;
  bool bail_ = false;  // the current place is left to the engine
  bool more_ = false;  // the end of the text decided at the current place
};

}  // namespace

RowPaths::RowPaths(std::span<const std::string_view> detailPaths) {
  for (const std::string_view path : detailPaths) {
    original.emplace_back(path);
    std::string l;
    for (const char c : path) {
      // Letters other than k and s fold to no character but their other case; a path with a
      // byte outside printable ASCII, or with a quote, is left to the engine.
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\'') usable = false;
      const char low = lowerAscii(c);
      if (low == 'k' || low == 's') fold = true;
      l += low;
    }
    if (l.find('?') == std::string::npos) queries.push_back(l + '?');
    lower.push_back(std::move(l));
  }
  if (lower.empty()) {
    lower.emplace_back();  // the empty alternation matches everywhere
    queries.emplace_back("?");
  }
  for (const std::string& q : queries) withQuery.emplace_back(q);
}

std::size_t readRowAt(std::string_view rest, const RowPaths& paths, RowGroups& out) {
  if (!paths.usable || !kRowOpen.at(rest, 0)) return 0;
  RowReader<Reach::end> reader(rest, paths, true);
  return reader.at(0, out) == Verdict::match ? out[0].size() : 0;
}

RowStream::RowStream(std::span<const std::string_view> detailPaths) : paths_(detailPaths) {}

void RowStream::reset() {
  pos_ = 0;
  retryAt_ = 0;
  waiting_ = false;
}

void RowStream::feed(std::string_view prefix, const std::function<void(const RowGroups&)>& f) {
  if (waiting_ || prefix.size() < retryAt_) return;
  read(prefix, false, f);
}

void RowStream::finish(std::string_view page, const std::function<void(const RowGroups&)>& f) {
  read(page, true, f);
}

void RowStream::read(std::string_view text, bool whole,
                     const std::function<void(const RowGroups&)>& f) {
  // Each "<tr" of the page, in order, is asked of the row reader; where it cannot tell, the
  // engine finds the leftmost match from there on, and reading goes on behind that match. The
  // engine and the text it searches are only made when first needed, and only on the whole
  // page: on a page still arriving, reading stops at the first place the engine must decide.
  std::optional<text::Subject> page;
  RowReader<Reach::nextRow> reader(text, paths_, whole);
  CaseFinder rowOpen(text, "<tr");
  RowGroups g;
  std::size_t q = rowOpen.find(pos_);
  while (q != npos) {
    const Verdict v = paths_.usable ? reader.at(q, g) : Verdict::unsure;
    if (v == Verdict::more) {
      // What was read from q on is read again when the text has grown by as much again, so
      // a place that needs much of the page is read a bounded number of times over.
      pos_ = q;
      retryAt_ = q + 2 * (text.size() - q);
      return;
    }
    if (v == Verdict::unsure && !whole) {
      pos_ = q;
      waiting_ = true;
      return;
    }
    std::size_t end = q + 1;
    if (v == Verdict::match) {
      end = q + g[0].size();
      f(g);
    } else if (v == Verdict::unsure) {
      if (!rowRe_) {
        const std::vector<std::string_view> paths(paths_.original.begin(), paths_.original.end());
        rowRe_.emplace(passmarkRowPattern(paths));
      }
      if (!page) page.emplace(text);
      const std::string_view m = page->matchable();
      re2::StringPiece bounds;
      if (!rowRe_->re2().Match(re2::StringPiece(m.data(), m.size()), q, m.size(), RE2::UNANCHORED,
                               &bounds, 1)) {
        pos_ = text.size();
        return;
      }
      const auto start = static_cast<std::size_t>(bounds.data() - m.data());
      end = start + bounds.size();
      // The groups are read from the match where the reader can tell them, and asked of the
      // engine where it cannot.
      if (readRowAt(text.substr(start, end - start), paths_, g) != end - start) {
        engineGroups(rowRe_->re2(), *page, start, end, g);
      }
      f(g);
    }
    pos_ = end;
    // Rows mostly follow each other with only white space between.
    const std::size_t next = skipSpaces(text, end);
    const bool rowFollows = text.size() - next >= 3 && text[next] == '<' &&
                            lowerAscii(text[next + 1]) == 't' && lowerAscii(text[next + 2]) == 'r';
    q = rowFollows ? next : rowOpen.find(pos_);
  }
  // No "<tr" stands from pos_ on but perhaps one that the last two bytes begin.
  if (whole) {
    pos_ = text.size();
  } else {
    pos_ = std::max(pos_, text.size() < 2 ? 0 : text.size() - 2);
    retryAt_ = text.size() + 1;
  }
}

void forEachRow(std::string_view body, std::span<const std::string_view> detailPaths,
                const std::function<void(const RowGroups&)>& f) {
  RowStream(detailPaths).finish(body, f);
}

}  // namespace rigscout::scrape
