// A benchmark list page to its rows: the row pattern's matches made into names, links and
// figures, whole or while the page arrives.
#include "scrape/list.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "scrape/clean.h"
#include "scrape/row.h"

namespace rigscout::scrape {

namespace {

constexpr std::array<std::string_view, 4> kFigureLabels = {"PassMark Score", "Rank", "Value",
                                                           "Price"};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isControl(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7F;
}

// Every '%' introduces two hexadecimal digits.
bool wellEscaped(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return false;
    i += 2;
  }
  return true;
}

// A form value: '+' is a space, "%XX" one byte; nullopt when an escape is malformed.
std::optional<std::string> formDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hexValue(s[i + 1]);
      const int lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The query string of a URL reference, or nullopt when the reference does not parse: it holds
// a control character, or a '%' outside its query that does not begin an escape.
std::optional<std::string_view> queryOf(std::string_view href) {
  for (const char c : href) {
    if (isControl(c)) return std::nullopt;
  }
  const std::size_t hash = href.find('#');
  const std::string_view beforeFragment = href.substr(0, hash);
  if (hash != std::string_view::npos && !wellEscaped(href.substr(hash + 1))) return std::nullopt;
  const std::size_t question = beforeFragment.find('?');
  if (!wellEscaped(beforeFragment.substr(0, question))) return std::nullopt;
  if (question == std::string_view::npos) return std::string_view{};
  return beforeFragment.substr(question + 1);
}

// The first value of `key` in a query string decoded as form data. Pairs that hold a ';' or
// fail to decode are skipped; keys compare exactly.
std::string firstFormValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const std::size_t eq = pair.find('=');
    const std::optional<std::string> k = formDecode(pair.substr(0, eq));
    if (!k) continue;
    const std::optional<std::string> v =
        formDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!v) continue;
    if (*k == key) return *v;
  }
  return {};
}

// The name a link carries in its query string: the cpu value, or else the gpu value.
std::string nameFromLink(std::string_view href) {
  const std::optional<std::string_view> query = queryOf(href);
  if (!query) return {};
  std::string name = firstFormValue(*query, "cpu");
  if (name.empty()) name = firstFormValue(*query, "gpu");
  return name;
}

}  // namespace

ListRowReader::ListRowReader(std::span<const std::string_view> detailPaths) : rows_(detailPaths) {}

void ListRowReader::reset() {
  rows_.reset();
  finishedWith_ = 0;
}

void ListRowReader::feed(std::string_view soFar, const std::function<void(const ListRow&)>& visit) {
  rows_.feed(soFar, [&](const RowGroups& g) {
    row(g, visit);
    finishedWith_ = static_cast<std::size_t>(g[0].data() + g[0].size() - soFar.data());
  });
}

void ListRowReader::finish(std::string_view page,
                           const std::function<void(const ListRow&)>& visit) {
  rows_.finish(page, [&](const RowGroups& g) { row(g, visit); });
}

void ListRowReader::row(const RowGroups& g, const std::function<void(const ListRow&)>& visit) {
  std::string_view name = g[2];
  if (!isPlainFragment(name)) {
    cleaned_ = cleanFragment(name);
    name = cleaned_;
  }
  if (name.empty()) {
    cleaned_ = nameFromLink(htmlUnescape(g[1]));
    name = cleaned_;
  }
  if (name.empty()) return;
  visit(ListRow{name, g[1], {g[3], g[4], g[5], g[6]}});
}

void forEachListRow(std::string_view body, std::span<const std::string_view> detailPaths,
                    const std::function<void(const ListRow&)>& visit) {
  ListRowReader(detailPaths).finish(body, visit);
}

std::string listRowURL(std::string_view href, std::string_view host) {
  // The link made absolute by plain string operations on the decoded href: a link that begins
  // with "/" is put behind the host; any other link that does not begin with "http" is put
  // behind the host and a "/"; a link that begins with "http" stays.
  std::string url;
  if (href.substr(0, 4).find('&') == std::string_view::npos) {
    // The first bytes are not part of a reference, so they decide on their own.
    const bool absolute = href.starts_with("http");
    const bool rooted = href.starts_with('/');
    url.reserve(8 + host.size() + 1 + href.size());
    if (!absolute) {
      url += "https://";
      url += host;
      if (!rooted) url += '/';
    }
    appendUnescaped(url, href);
    return url;
  }
  const std::string decoded = htmlUnescape(href);
  if (!decoded.starts_with("http")) {
    url = "https://";
    url += host;
    if (!decoded.starts_with('/')) url += '/';
  }
  url += decoded;
  return url;
}

StatList listRowFigures(const std::array<std::string_view, 4>& cells) {
  // Cleaned text has no white space at either end, so compacting the four figures only leaves
  // out the empty ones.
  StatList figures;
  figures.reserve(kFigureLabels.size());
  for (std::size_t i = 0; i < kFigureLabels.size(); ++i) {
    std::string value = cleanFragment(cells[i]);
    if (!value.empty()) figures.push_back(Stat{std::string(kFigureLabels[i]), std::move(value)});
  }
  return figures;
}

}  // namespace rigscout::scrape
