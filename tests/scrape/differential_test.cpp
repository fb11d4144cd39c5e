// The parsers against plain implementations of the same steps: every pattern run by the engine
// with its groups, one call of the public cleaning functions per fragment, appendUnique for
// every label. The parsers take their group texts from match bounds, skip searches that cannot
// match, and keep their own label and key sets; none of that may change a result.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "pagegen/detail_pages.h"
#include "pagegen/hostile_pages.h"
#include "pagegen/list_pages.h"
#include "pagegen/rng.h"
#include "scrape/clean.h"
#include "scrape/detail.h"
#include "scrape/list.h"
#include "scrape/row.h"
#include "scrape/selected.h"
#include "scrape/testing/candidates.h"
#include "text/case.h"
#include "text/pattern.h"
#include "text/quote.h"
#include "text/space.h"

namespace rigscout::scrape {
namespace {

std::string clean(std::string_view s) { return cleanText(stripTags(s)); }

std::vector<std::string> plainOnclickNumbers(std::string_view row) {
  std::vector<std::string> nums;
  const std::string payload = firstMatch(row, R"re((?is)onclick=["'][^(]*\((.*?)\))re");
  if (payload.empty()) return nums;
  text::Pattern(R"re(['"]?(-?(?:\d{1,3},)*\d+(?:\.\d+)?)['"]?)re")
      .forEach(payload, 1, [&](std::span<const std::string_view> g) { nums.emplace_back(g[1]); });
  return nums;
}

StatList plainSelectedStats(std::string_view body) {
  StatList stats;
  std::string id =
      firstMatch(body, R"re((?is)var\s+(?:cpu|gpu|videocard)DetailsId\s*=\s*["']?(\d+))re");
  if (id.empty()) {
    id = firstMatch(body, R"re((?is)["'](?:cpu|gpu|videocard)DetailsId["']\s*:\s*["']?(\d+))re");
  }
  if (id.empty()) return stats;
  const auto span = [](std::string_view word) {
    return R"re((?is)<span[^>]+class=["'][^"']*)re" + std::string(word) +
           R"re([^"']*["'][^>]*>(.*?)</span>)re";
  };
  const std::string row = firstMatch(
      body, R"re((?is)<li[^>]+id=["']pk)re" + text::quoteMeta(id) + R"re(["'][^>]*>(.*?)</li>)re");
  if (!row.empty()) {
    const std::array<std::pair<std::string, std::string>, 4> spans = {{
        {"prdname", "Matched Product"},
        {"mark-neww", "PassMark Score"},
        {"count", "Value"},
        {"price-neww", "Price"},
    }};
    for (const auto& [word, label] : spans) {
      const std::string v = clean(firstMatch(row, span(word)));
      if (!v.empty()) appendUnique(stats, {label, v});
    }
    const std::string score = clean(firstMatch(row, span("mark-neww")));
    const std::vector<std::string> nums = plainOnclickNumbers(row);
    if (nums.size() >= 3) {
      appendUnique(stats, {"Rank", sameNumber(nums[0], score) ? nums[1] : nums[0]});
      appendUnique(stats, {"Samples", nums[2]});
    }
  }
  const std::string rankRow = firstMatch(
      body, R"re((?is)<li[^>]+id=["']rk)re" + text::quoteMeta(id) + R"re(["'][^>]*>(.*?)</li>)re");
  if (!rankRow.empty()) {
    const std::string v = clean(firstMatch(rankRow, span("count")));
    if (!v.empty()) appendUnique(stats, {"PassMark Score", v});
  }
  return stats;
}

Detail plainDetail(std::string_view body) {
  Detail d;
  std::string raw = firstMatch(body, R"re((?is)<h1[^>]*>(.*?)</h1>)re");
  if (raw.empty()) raw = firstMatch(body, R"re((?is)<title[^>]*>(.*?)</title>)re");
  d.name = clean(raw);
  if (d.name.ends_with(" PassMark CPU Mark")) d.name.resize(d.name.size() - 18);
  if (d.name.ends_with(" Videocard Benchmarks")) d.name.resize(d.name.size() - 21);

  const auto add = [&](std::string_view k, std::string_view v) {
    const std::string name = clean(k);
    const std::string value = clean(v);
    if (name.empty() || value.empty() || name.size() > 80 || value.size() > 200) return;
    if (skipPassMarkStat(name, value)) return;
    appendUnique(d.stats, {name, value});
  };
  for (const Stat& s : plainSelectedStats(body)) add(s.Name, s.Value);
  text::Pattern(
      R"re((?is)Average\s+(CPU|G3D|G2D)\s+Mark.*?<div[^>]*>\s*([^<]*Rating)\s*</div>\s*<div[^>]*>\s*([0-9,]+)\s*</div>)re")
      .forEach(body, 3, [&](std::span<const std::string_view> g) {
        add("Average " + text::toUpper(g[1]) + " Mark", g[3]);
      });
  const std::string single = firstMatch(
      body, R"re((?is)Single\s+Thread\s+Rating\s*</div>\s*<div[^>]*>\s*([0-9,]+)\s*</div>)re");
  if (!single.empty()) add("Single Thread Rating", single);
  text::Pattern(R"re((?is)<tr[^>]*>\s*<t[dh][^>]*>(.*?)</t[dh]>\s*<t[dh][^>]*>(.*?)</t[dh]>)re")
      .forEach(body, 2, [&](std::span<const std::string_view> g) { add(g[1], g[2]); });
  text::Pattern(R"re((?is)<(?:strong|b)[^>]*>([^:<]{2,80}:?)</(?:strong|b)>\s*([^<\n]{1,200}))re")
      .forEach(body, 2, [&](std::span<const std::string_view> g) {
        std::string_view label = g[1];
        if (label.ends_with(':')) label.remove_suffix(1);
        add(label, g[2]);
      });
  return d;
}

// Form decoding as in the list parser's name fallback, written out plainly.
bool formDecode(std::string_view s, std::string& out) {
  out.clear();
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) return false;
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return true;
}

std::string plainNameFromLink(std::string_view href) {
  for (const char c : href) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
  }
  const std::string_view beforeFragment = href.substr(0, href.find('#'));
  const std::size_t q = beforeFragment.find('?');
  const auto escapesOk = [](std::string_view s) {
    std::string ignored;
    for (std::size_t p = s.find('%'); p != std::string_view::npos; p = s.find('%', p + 1)) {
      if (!formDecode(s.substr(p, 3), ignored)) return false;
    }
    return true;
  };
  if (!escapesOk(beforeFragment.substr(0, q))) return {};
  if (href.find('#') != std::string_view::npos && !escapesOk(href.substr(href.find('#') + 1))) {
    return {};
  }
  if (q == std::string_view::npos) return {};
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string_view query = beforeFragment.substr(q + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty() && pair.find(';') == std::string_view::npos) {
      const std::size_t eq = pair.find('=');
      std::string k;
      std::string v;
      if (formDecode(pair.substr(0, eq), k) &&
          formDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), v)) {
        pairs.emplace_back(k, v);
      }
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  const auto first = [&](std::string_view key) {
    for (const auto& [k, v] : pairs) {
      if (k == key) return v;
    }
    return std::string();
  };
  std::string name = first("cpu");
  return name.empty() ? first("gpu") : name;
}

std::vector<Candidate> plainCandidates(std::string_view body, std::string_view host,
                                       std::span<const std::string_view> paths) {
  std::vector<Candidate> out;
  std::unordered_set<std::string> seen;
  text::Pattern(passmarkRowPattern(paths))
      .forEach(body, 6, [&](std::span<const std::string_view> g) {
        std::string href = htmlUnescape(g[1]);
        std::string name = clean(g[2]);
        if (name.empty()) name = plainNameFromLink(href);
        if (href.starts_with("/")) href = "https://" + std::string(host) + href;
        if (!href.starts_with("http")) href = "https://" + std::string(host) + "/" + href;
        if (name.empty() || !seen.insert(text::toLower(name + "|" + href)).second) return;
        out.push_back(Candidate{name, href,
                                compactStats({{"PassMark Score", clean(g[3])},
                                              {"Rank", clean(g[4])},
                                              {"Value", clean(g[5])},
                                              {"Price", clean(g[6])}})});
      });
  return out;
}

TEST(Differential, DetailPagesGiveThePlainResult) {
  std::size_t stats = 0;
  std::size_t named = 0;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const std::string page = pagegen::randomDetailPage(seed, 40);
    const Detail want = plainDetail(page);
    const Detail got = parsePassMarkDetail(page);
    ASSERT_EQ(got.name, want.name) << "seed " << seed << ": " << text::quote(page);
    ASSERT_EQ(got.stats, want.stats) << "seed " << seed << ": " << text::quote(page);
    ASSERT_EQ(passmarkSelectedStats(page), plainSelectedStats(page)) << "seed " << seed;
    stats += want.stats.size();
    named += want.name.empty() ? 0 : 1;
  }
  // The pages must be rich enough to mean something.
  EXPECT_GT(stats, 2000u) << stats;
  EXPECT_GT(named, 100u) << named;
}

TEST(Differential, OnclickNumbersGiveThePlainResult) {
  const std::array<std::string_view, 12> pieces = {"onclick=\"", "onclick='", "f(", ")",
                                                   "'1,234'",    "\"-7\"",    " 8", ",",
                                                   "12.5.6",     "1234,567",  "x",  "\xFF"};
  pagegen::Rng r(99);
  for (int i = 0; i < 5000; ++i) {
    std::string row;
    const std::size_t n = r.below(10);
    for (std::size_t j = 0; j < n; ++j) row += r.pick(pieces);
    ASSERT_EQ(onclickNumbers(row), plainOnclickNumbers(row)) << text::quote(row);
  }
}

TEST(Differential, ListPagesGiveThePlainResult) {
  constexpr std::array<std::string_view, 4> paths = {"/gpu.php", "/gpu_lookup.php",
                                                     "video_lookup.php", "/cpu.php"};
  std::size_t candidates = 0;
  for (std::uint64_t seed = 1; seed <= 600; ++seed) {
    const std::string page = pagegen::randomListPage(seed, 60);
    const std::vector<Candidate> want = plainCandidates(page, "h.test", paths);
    ASSERT_EQ(passmarkCandidates(page, "h.test", paths), want) << "seed " << seed;
    candidates += want.size();
  }
  EXPECT_GT(candidates, 2000u);
}

// Markup that never closes, repeated many times: the shapes that make a careless parser rescan.
TEST(Differential, NearMissPagesGiveThePlainResult) {
  constexpr std::array<std::string_view, 2> paths = {"/cpu.php", "video_lookup.php"};
  const auto repeat = [](std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  // Rows in one run whose links are single-quoted, and not one double quote.
  std::string singleQuotedRows;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    singleQuotedRows += "<tr><td><a href='/cpu.php?cpu=P" + n + "&id=" + n + "'>P" + n +
                        "</a></td><td>1</td><td>2</td><td>3</td><td>4</td></tr>\n";
  }
  const std::vector<std::string> pages = {
      repeat("<tr><td><a href=\"/cpu.php?cpu=A&id=1\">A</a></td><td>1\xFF", 3000),
      repeat("<tr><td>k</td><td>v", 3000) + "</td>",
      repeat("<script>x<style>y\xC5\xBF", 5000) + "</script>",
      "<h1>" + repeat("<b>Label:</b> value \xFE<tr><td>", 2000),
      "<title>" + repeat("t ", 20000) + "</title>" + repeat("<b>a", 3000),
      repeat("<tr><td><a href='/cpu.php?cpu=", 3000) + "x&id=1'>x</a></td><td>1</td><td>2" +
          "</td><td>3</td><td>4</td></tr>",
      "var cpuDetailsId = 5;" + repeat("<li id=\"pk5\"><span class=\"count\">", 2000) + "</li>",
      repeat("Average CPU Mark <div>Rating</div>", 2000) + "<div>5</div>",
      repeat("<strong>" + std::string(79, 'x') + ":</strong> ", 1000),
      // Openings that share one '>', and what stands after it.
      repeat("<tr <TR class=a", 3000) + ">" + repeat(" \n", 2000) + "<td>k</td><td>v</td>",
      repeat("<tr\xFF", 3000) + ">\n<p><tr><td>k</td><td>v</td></tr>" + repeat("<tr", 2000),
      repeat("<b<strong ", 2000) + ">Socket:</b>" + repeat("\n", 3000) + "<b>Cores:</b> 6",
      repeat("<b <B\n", 2000) + ">Socket:</strong> \n" + repeat("<b", 2000),
      singleQuotedRows,
  };
  for (const std::string& page : pages) {
    const Detail want = plainDetail(page);
    const Detail got = parsePassMarkDetail(page);
    EXPECT_EQ(got.name, want.name) << text::quote(page.substr(0, 60));
    EXPECT_EQ(got.stats, want.stats) << text::quote(page.substr(0, 60));
    EXPECT_EQ(passmarkCandidates(page, "h.test", paths), plainCandidates(page, "h.test", paths))
        << text::quote(page.substr(0, 60));
  }
}

// The benchmarks' hostile pages at small sizes, many seeds each: rows and scripts that never
// close, stray headings, runs of links and near misses of every detail-page block, mixed.
TEST(Differential, HostilePagesGiveThePlainResult) {
  std::size_t stats = 0;
  for (const pagegen::Hostile kind : pagegen::kHostileKinds) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      const std::string page = pagegen::hostilePage(kind, 2000 + 400 * seed, seed);
      const Detail want = plainDetail(page);
      const Detail got = parsePassMarkDetail(page);
      ASSERT_EQ(got.name, want.name) << pagegen::hostileName(kind) << " seed " << seed;
      ASSERT_EQ(got.stats, want.stats) << pagegen::hostileName(kind) << " seed " << seed;
      stats += want.stats.size();
    }
  }
  EXPECT_GT(stats, 500u) << stats;
}

// Table rows built from the pieces that decide where a row and its cells end: rows that never
// close, cells with no second cell, tags without '>', white space the pattern's \s does not
// cover, letters in either case and tags that merely begin like row or cell tags.
TEST(Differential, TableRowShapesGiveThePlainResult) {
  constexpr std::array<std::string_view, 24> pieces = {"<tr><td>",    "<TR class=\"a\">",
                                                       "<tr",         "<track>",
                                                       "</td><td>",   "<TH x>",
                                                       "<td",         "</td>",
                                                       "</TH>\n<td>", "</td >",
                                                       "</t>",        "</tr>",
                                                       " ",           "\n\t",
                                                       "\v",          "\xC2\xA0",
                                                       "Label",       "Socket",
                                                       "&amp;",       "<b>b</b>",
                                                       ">",           "<",
                                                       "\xFF",        "<thead>"};
  pagegen::Rng r(7);
  std::size_t withStats = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string page;
    const std::size_t n = r.below(30);
    for (std::size_t j = 0; j < n; ++j) page += r.pick(pieces);
    const Detail want = plainDetail(page);
    ASSERT_EQ(parsePassMarkDetail(page).stats, want.stats) << text::quote(page);
    withStats += want.stats.empty() ? 0 : 1;
  }
  EXPECT_GT(withStats, 60u) << withStats;
}

// The Single Thread Rating block from pieces that end it early or late: white space the
// pattern's \s does not cover, the long s, letters in either case, figures with other text.
TEST(Differential, SingleThreadShapesGiveThePlainResult) {
  constexpr std::array<std::string_view, 20> pieces = {"Single", "\xC5\xBFingle",
                                                       "SINGLE", " ",
                                                       "\n",     "\v",
                                                       "Thread", "thread",
                                                       "Rating", "RATING",
                                                       "</div>", "</DIV >",
                                                       "<div>",  "<div class=\"v\">",
                                                       "1,234",  "12",
                                                       "x",      ">",
                                                       "\xFF",   "<div"};
  // Each slot: three texts the pattern takes there, then one it does not.
  using Slot = std::array<std::string_view, 4>;
  const std::array<Slot, 13> slots = {{
      {"Single", "\xC5\xBFingle", "SINGLE", "Sing"},
      {" ", "\n\t", "\r", ""},
      {"Thread", "thread", "THREAD", "Thead"},
      {" ", "\n\t", "  ", "\v"},
      {"Rating", "rating", "RATING", "Ratin"},
      {"", " ", "\r\n", "\v"},
      {"</div>", "</DIV>", "</Div>", "</div >"},
      {"", " ", "\f", "\v"},
      {"<div>", "<DIV class=\"v\">", "<div\n>", "<dv>"},
      {"", " ", "\n", "\v"},
      {"1,234", "12", ",", "1a"},
      {"", " ", "\t", "\v"},
      {"</div>", "</Div>", "</DIV>", "</div >"},
  }};
  pagegen::Rng r(11);
  std::size_t found = 0;
  for (int i = 0; i < 1200; ++i) {
    std::string page;
    const std::size_t n = r.below(25);
    for (std::size_t j = 0; j < n; ++j) page += r.pick(pieces);
    // Often a block made slot by slot from near and exact variants.
    if (r.percent(70)) {
      std::string block;
      for (const Slot& slot : slots) block += slot[r.percent(92) ? r.below(3) : 3];
      page.insert(r.below(page.size() + 1), block);
    }
    const Detail want = plainDetail(page);
    ASSERT_EQ(parsePassMarkDetail(page).stats, want.stats) << text::quote(page);
    found += want.stats.empty() ? 0 : 1;
  }
  EXPECT_GT(found, 150u) << found;
}

// Label pairs from slots of texts the pattern takes and texts it does not: tag names that only
// begin like strong or b, the long s, labels at and past the counted bounds in one- and two-byte
// characters, white space before a value that never comes, values cut at 200 characters.
TEST(Differential, LabelPairShapesGiveThePlainResult) {
  const std::string label80(80, 'x');
  const std::string label81(81, 'x');
  std::string value200;
  for (int i = 0; i < 150; ++i) value200 += "\xC3\xA9";
  const std::string value250(250, 'v');
  using Slot = std::array<std::string_view, 5>;
  const std::array<Slot, 6> slots = {{
      {"<strong>", "<B class=\"x\">", "<\xC5\xBFtrong>", "<br>", "<stron>"},
      {"Socket", "\xC3\xA9t\xFF", label80, "x", label81},
      {":", "", ":", "::", ": "},
      {"</strong>", "</b>", "</B>", "</\xC5\xBFTRONG>", "</b >"},
      {" ", "\n \n", "", "\t\n", "\v"},
      {"AM4", value200, value250, "<a>x</a>", "\n"},
  }};
  constexpr std::array<std::string_view, 8> noise = {"<", ">",   ":",    "\n",
                                                     " ", "<b>", "</b>", "\xFF"};
  pagegen::Rng r(13);
  std::size_t found = 0;
  for (int i = 0; i < 800; ++i) {
    std::string page;
    const std::size_t n = 1 + r.below(4);
    for (std::size_t j = 0; j < n; ++j) {
      for (const Slot& slot : slots) page += slot[r.percent(85) ? r.below(4) : 4];
      if (r.percent(40)) page += r.pick(noise);
    }
    const Detail want = plainDetail(page);
    ASSERT_EQ(parsePassMarkDetail(page).stats, want.stats) << text::quote(page);
    found += want.stats.empty() ? 0 : 1;
  }
  EXPECT_GT(found, 200u) << found;
}

// The selected product's list items from slots of texts the item pattern takes and texts it
// does not: tags in either case, id attributes that stand before, after or instead of the one
// asked for, the Kelvin sign that folds to k, dotted and dotless i that fold to nothing, ids that
// only begin like the product's, a '>' among the attributes and items that never close.
TEST(Differential, SelectedItemShapesGiveThePlainResult) {
  using Slot = std::array<std::string_view, 5>;
  const std::array<Slot, 7> slots = {{
      {"<li", "<LI", "<Li\n", "<lis", "<l"},
      {" ", " class=\"x\" ", " id=\"pk9\" ", "\xFF ", ""},
      {"id=\"pk42\"", "ID='PK42'",
       "id=\"p\xE2\x84\xAA"
       "42\"",
       "id='rk42'",
       "\xC4\xB0"
       "d=\"pk42\""},
      {"", " class=\"selected\"", " id='pk42'", "\xFF", "id=\"pk420\""},
      {">", ">", " >", ">\n", "><"},
      {"<span class=\"prdname\">Ryzen</span><span class=\"count\">9.5</span>",
       "<span class=\"mark-neww\">1,234</span>", "x", "<li id=\"pk42\">", ""},
      {"</li>", "</LI>", "</Li >", "</l>", ""},
  }};
  constexpr std::array<std::string_view, 6> noise = {"<", ">", "</li>", "<li>", "\n", "id="};
  pagegen::Rng r(19);
  std::size_t found = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string page = r.percent(50) ? "var cpuDetailsId = 42;" : "{'gpuDetailsId': '42'}";
    const std::size_t n = 1 + r.below(3);
    for (std::size_t j = 0; j < n; ++j) {
      for (const Slot& slot : slots) page += slot[r.percent(80) ? r.below(3) : 3 + r.below(2)];
      if (r.percent(40)) page += r.pick(noise);
    }
    const StatList want = plainSelectedStats(page);
    ASSERT_EQ(passmarkSelectedStats(page), want) << text::quote(page);
    found += want.empty() ? 0 : 1;
  }
  EXPECT_GT(found, 500u) << found;
}

// Cleaning reads white space from its bytes; the text layer decodes characters. Every
// white-space character past ASCII, characters one byte away from one, truncated and stray
// bytes around them.
TEST(Differential, CleanTextFoldsTheSpaceTheTextLayerFolds) {
  constexpr std::array<std::string_view, 28> pieces = {"a",
                                                       "\xC3\xA9",
                                                       " ",
                                                       "\t\v\f\r\n",
                                                       "\xC2\x85",
                                                       "\xC2\xA0",
                                                       "\xC2\xA1",
                                                       "\xE1\x9A\x80",
                                                       "\xE1\x9A\x81",
                                                       "\xE2\x80\x80",
                                                       "\xE2\x80\x8A",
                                                       "\xE2\x80\x8B",
                                                       "\xE2\x80\xA8",
                                                       "\xE2\x80\xA9",
                                                       "\xE2\x80\xAF",
                                                       "\xE2\x81\x9F",
                                                       "\xE2\x81\x9E",
                                                       "\xE3\x80\x80",
                                                       "\xE3\x80\x81",
                                                       "\xEF\xBB\xBF",
                                                       "\xE2\x80",
                                                       "\xE2",
                                                       "\xC2",
                                                       "\x80",
                                                       "\xFF",
                                                       "&nbsp;",
                                                       "&amp;",
                                                       "\xF0\x9F\x98\x80"};
  pagegen::Rng r(17);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    const std::size_t n = r.below(12);
    for (std::size_t j = 0; j < n; ++j) s += r.pick(pieces);
    ASSERT_EQ(cleanText(s), text::collapseSpace(htmlUnescape(s))) << text::quote(s);
  }
}

// The bounded cleaning against the whole one, at limits on both sides of each result's length.
TEST(Differential, BoundedCleaningAgreesWithCleanFragment) {
  constexpr std::array<std::string_view, 20> pieces = {
      "ab",           " ",         "\n\t",      "\xC2\xA0",
      "<b>",          "<",         ">",         "<>",
      "&amp;",        "&am",       "p;",        "&nbsp;",
      "<script>",     "</script>", "<style x>", "</STYLE>",
      "\xE2\x80\xA9", "\xFF",      "\xC3\xA9",  "<a href=\"x\">"};
  pagegen::Rng r(19);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    const std::size_t n = r.below(16);
    for (std::size_t j = 0; j < n; ++j) s += r.pick(pieces);
    const std::string want = cleanFragment(s);
    for (const std::size_t limit : {std::size_t{0}, want.size() ? want.size() - 1 : 0, want.size(),
                                    want.size() + 1, r.below(40)}) {
      const std::optional<std::string> got = cleanFragmentWithin(s, limit);
      if (want.size() > limit) {
        ASSERT_FALSE(got.has_value()) << limit << " " << text::quote(s);
      } else {
        ASSERT_EQ(got, want) << limit << " " << text::quote(s);
      }
    }
  }
}

}  // namespace
}  // namespace rigscout::scrape
