// Benchmark-list rows: the row pattern, and the reader that finds every row with its groups.
#include "scrape/row.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "scrape/scan.h"
#include "text/ascii.h"
#include "text/pattern.h"
#include "text/utf8.h"

namespace rigscout::scrape {

namespace {

// One list row: a link cell and four figure cells. "%s" is the slot for the detail paths.
constexpr std::string_view kRowPattern =
    R"re((?is)<tr[^>]*>\s*<td[^>]*>\s*<a[^>]+href=["']([^"']*(?:%s)\?[^"']*(?:cpu|gpu)=[^"']*(?:&amp;|&)id=\d+[^"']*)["'][^>]*>(.*?)</a>\s*</td>\s*<td[^>]*>(.*?)</td>\s*<td[^>]*>(.*?)</td>\s*<td[^>]*>(.*?)</td>\s*<td[^>]*>(.*?)</td>\s*</tr>)re";

// Walks the markup of one row match. Every position is a byte offset into the match; npos
// stands for "does not fit" and passes through every step.
//
// The markup the scan looks for is ASCII and its letters (a, d, e, f, h, r, t) fold to no
// other character, so comparing bytes with ASCII case folding is what the case-insensitive
// pattern does. Multi-byte and invalid UTF-8 bytes are all >= 0x80 and never match markup.
class RowScan {
 public:
  explicit RowScan(std::string_view m) : m_(m) {}

  // The end of `lower` (lower-case ASCII) at pos, compared ignoring ASCII case.
  std::size_t lit(std::size_t pos, std::string_view lower) const {
    return foldedAt(m_, pos, lower) ? pos + lower.size() : npos;
  }

  std::size_t spaces(std::size_t pos) const { return skipSpaces(m_, pos); }

  // The first `c` at or after pos. The markup of a row is dense, so the next one is usually a
  // few bytes away: look at those directly before handing the rest to memchr.
  std::size_t find(char c, std::size_t pos) const {
    const std::size_t near = std::min(m_.size(), pos + 16);
    for (; pos < near; ++pos) {
      if (m_[pos] == c) return pos;
    }
    return pos < m_.size() ? m_.find(c, pos) : npos;
  }

  // Past the first '>' at or after pos ("[^>]*>"). Remembers the last answer, so a run of
  // lookups from rising positions costs one pass over the text.
  std::size_t pastGt(std::size_t pos) {
    if (pos == npos) return npos;
    if (!memo_ || pos < gtFrom_ || pos > gtAt_) {
      memo_ = true;
      gtFrom_ = pos;
      gtAt_ = find('>', pos);
    }
    return gtAt_ == npos ? npos : gtAt_ + 1;
  }

  // An opening tag: `lower` and the rest of the tag up to its '>'.
  std::size_t tag(std::size_t pos, std::string_view lower) { return pastGt(lit(pos, lower)); }

  // The first position e >= from at which `closing` fits, and where the markup it read ends.
  template <typename F>
  bool firstFit(std::size_t from, F closing, std::size_t& e, std::size_t& end) {
    for (e = find('<', from); e != npos; e = find('<', e + 1)) {
      end = closing(e);
      if (end != npos) return true;
    }
    return false;
  }

 private:
  std::string_view m_;
  bool memo_ = false;
  std::size_t gtFrom_ = 0;
  std::size_t gtAt_ = 0;
};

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

// Every group of the row pattern but the first is a lazy ".*?" whose end is the first place
// where a fixed run of markup follows ("</a>", "</td>", "<td...>", "</tr>" with optional white
// space between). Whatever follows that markup begins with another lazy ".*?" (or is the end of
// the pattern), so if the rest of the pattern matches from a later place it also matches from
// the first one: the first place where the markup fits is where a backtracking matcher stops
// the group. Before the groups, every step is fixed except "[^>]+href=", which, being greedy,
// could pick among several href attributes of one tag; such tags are left to the engine.
std::size_t readRowAt(std::string_view rest, RowGroups& out) {
  RowScan s(rest);
  // <tr[^>]*>\s*<td[^>]*>\s*<a
  const std::size_t afterA = s.lit(s.spaces(s.tag(s.spaces(s.tag(0, "<tr")), "<td")), "<a");
  if (afterA == npos) return 0;

  // [^>]+href=["']: the attribute lies before the first '>' of the tag, after at least one
  // other character.
  const std::size_t tagEnd = rest.find('>', afterA);
  if (tagEnd == npos) return 0;
  std::size_t href = npos;
  for (std::size_t eq = rest.find('=', afterA); eq != npos && eq + 1 < tagEnd;
       eq = rest.find('=', eq + 1)) {
    if (eq < afterA + 4 || s.lit(eq - 4, "href") == npos) continue;
    if (rest[eq + 1] != '"' && rest[eq + 1] != '\'') continue;
    if (href != npos) return 0;  // more than one: the greedy choice needs the engine
    href = eq - 4;
  }
  if (href == npos || href == afterA) return 0;

  // Group 1 holds no quote character and is followed by one; then [^>]*> ends the tag.
  // One scan for both quotes: looking for each on its own would read on to the end of `rest`
  // (the rest of the run) whenever one kind is missing there, once a row.
  const std::size_t hrefStart = href + 6;
  const std::size_t hrefEnd = rest.find_first_of("\"'", hrefStart);
  if (hrefEnd == npos) return 0;
  const std::size_t text = s.pastGt(hrefEnd + 1);
  if (text == npos) return 0;

  std::size_t cellEnd[5];
  std::size_t next[5];
  // (.*?)</a>\s*</td>\s*<td[^>]*>
  if (!s.firstFit(
          text,
          [&](std::size_t e) {
            return s.tag(s.spaces(s.lit(s.spaces(s.lit(e, "</a>")), "</td>")), "<td");
          },
          cellEnd[0], next[0])) {
    return 0;
  }
  // (.*?)</td>\s*<td[^>]*> three times
  for (int i = 1; i <= 3; ++i) {
    if (!s.firstFit(
            next[i - 1], [&](std::size_t e) { return s.tag(s.spaces(s.lit(e, "</td>")), "<td"); },
            cellEnd[i], next[i])) {
      return 0;
    }
  }
  // (.*?)</td>\s*</tr>
  if (!s.firstFit(
          next[3], [&](std::size_t e) { return s.lit(s.spaces(s.lit(e, "</td>")), "</tr>"); },
          cellEnd[4], next[4])) {
    return 0;
  }

  out[0] = rest.substr(0, next[4]);
  out[1] = rest.substr(hrefStart, hrefEnd - hrefStart);
  out[2] = rest.substr(text, cellEnd[0] - text);
  for (std::size_t i = 1; i <= 4; ++i)
    out[i + 2] = rest.substr(next[i - 1], cellEnd[i] - next[i - 1]);
  return next[4];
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

// Reads rows of the usual shape by scanning bytes, and says for every "<tr" of the page
// whether the row pattern matches there (with its groups), does not match there, or whether
// it cannot tell, which leaves that place to the engine.
//
// A match can only begin at "<tr". Up to the link text every step of the pattern is fixed but
// one, "[^>]+href=", which picks among several href attributes of the tag by what follows. Each
// lazy group ends at the first place where the fixed markup after it fits (see readRowAt); the
// reader looks for those places only up to the first "<tr" after the link text begins, so that
// every byte is looked at by a bounded number of places, and leaves the place to the engine
// when a group has not ended by then.
//
// On a page that is still arriving (`whole` false) the reader marks every step whose outcome
// the end of the text decides: a search that found nothing, markup or white space that runs
// to the end. A verdict without such a step is the verdict on the whole page, since every byte
// it read is there and every search stopped at a byte it found; a verdict with one is "more".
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
        const Verdict fits = hrefFits(s_.substr(start, end - start));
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
      const Verdict fits = hrefFits(s_.substr(start, end - start));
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
  // false when a "<tr" or a cell tag holding a '<' comes first. Every '<' up to the fit is
  // looked at here, except those of the closing markup, which the cell tags aside are fixed.
  template <typename F>
  bool firstFit(std::size_t from, F closing, std::size_t& e, std::size_t& end) {
    for (e = findByte(s_, '<', from); e != npos; e = findByte(s_, '<', e + 1)) {
      if (s_.size() - e < 3) return atEnd(), false;
      if (lowerAscii(s_[e + 1]) == 't' && lowerAscii(s_[e + 2]) == 'r') return false;
      end = closing(e);
      if (bail_ || more_) return false;
      if (end != npos) return true;
    }
    return atEnd(), false;
  }

  // Past "[^>]*>" of a cell tag, whose own "<td" is read. A tag that holds a '<' (and so might
  // hold a "<tr") stops the reading.
  std::size_t pastCellTag(std::size_t pos) {
    const std::size_t end = pastGt(pos);
    if (end != npos && end > pos + 1 &&
        s_.substr(pos, end - pos).find('<') != std::string_view::npos) {
      bail_ = true;
    }
    return end;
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
  RowReader reader(text, paths_, whole);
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
      if (readRowAt(text.substr(start, end - start), g) == 0) {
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
