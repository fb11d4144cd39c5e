/*
 * Builds list and detail pages as strings by drawing fragments from fixed tables with a small
 * seeded generator. The list page mixes tidy and broken rows, and hands its own generator to the
 * row functions by reference, so that every draw continues one sequence. The detail page picks a
 * kind of piece in each round and appends one fragment or a short assembly of them. The same seed
 * and count give the same page, which makes a failing seed repeatable; adding, removing or
 * reordering a draw or a table entry changes the pages that existing seeds produce.
 */
#pragma once
// Generated pages for the differential tests: every piece of markup the parsers look for, in
// the shapes the sites write and in near misses, mixed at random from a seed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rigscout::scrape::gen {

// A deterministic generator kept here so that pages do not depend on a standard library's
// distributions, whose results may differ between implementations.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // Returns a value from 0 to n - 1; n must not be zero, as it is the divisor. The state advances
  // by an odd constant, so it passes through all 2^64 values before it repeats, and the shifts and
  // multiplications then scramble a copy. Overflow is intended and well defined, since the type is
  // unsigned.
  std::size_t below(std::size_t n) {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>((z ^ (z >> 31)) % n);
  }
  // True for p of the 100 possible draws: percent(85) accepts 0 to 84. It uses up a draw even when
  // p is 0 or 100.
  bool percent(std::size_t p) { return below(100) < p; }
  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& items) {
    // Entries are equally likely, so listing one twice doubles its weight. The array sizes are
    // written by hand: a size larger than its list compiles and fills the rest with empty views,
    // which would then be drawn as well.
    return items[below(N)];
  }

 private:
  // Copying the generator would replay the same draws, which is why the row functions take it by
  // reference.
  std::uint64_t state_;
};

// A row of the list shape, mostly well formed, with every kind of near miss mixed in: other
// letter case, white space that \s does not cover, several href attributes, quotes and '>'
// inside the link, closing tags inside cells, missing and extra cells, invalid UTF-8.
inline std::string randomListRow(Rng& r) {
  static constexpr std::array<std::string_view, 6> tr = {
      "<tr>", "<TR class='odd'>", "<tr\n>", "<tr data-x=\"1\">", "<tr", "<trx>"};
  static constexpr std::array<std::string_view, 8> ws = {"",        "",   " ",        "\n",
                                                         "\t\r\f ", "\v", "\xC2\xA0", "  \n  "};
  static constexpr std::array<std::string_view, 6> td = {"<td>",  "<TD class=n>", "<td\n>",
                                                         "<tdx>", "<th>",         "<td"};
  // The bytes E2 84 AA are the Kelvin sign, which folds to k under Unicode case rules, so this
  // path can equal video_lookup.php when case is ignored. The path ending in # puts the query
  // inside the fragment.
  static constexpr std::array<std::string_view, 9> paths = {"/cpu.php",
                                                            "/CPU.PHP",
                                                            "/gpu_lookup.php",
                                                            "video_lookup.php",
                                                            "/video_lookup.php",
                                                            "/other.php",
                                                            "video_loo\xE2\x84\xAAup.php",
                                                            "/cpu.php#",
                                                            "https://x.test/gpu.php"};
  // The near misses here are a missing id, an id before the cpu key, an id without digits and an
  // empty gpu value.
  static constexpr std::array<std::string_view, 10> queries = {
      "?cpu=A&id=1",       "?gpu=B+C&amp;id=22", "?x=1&CPU=D&ID=3", "?cpu=E",
      "?id=1&cpu=F",       "?gpu=&amp;id=4",     "?cpu=G>H&id=5",   "?cpu=%41&id=6&z=\xFF",
      "?mygpu=I&id=7#top", "?cpu=J&id="};
  static constexpr std::array<std::string_view, 7> attrs = {
      "", " ", " class=x ", " data-href='q' ", " title=\"a>b\" ", " href=x ", " x\n"};
  // Some texts close the link or the cell early, so the closing tags added later become strays.
  static constexpr std::array<std::string_view, 12> texts = {
      "AMD Ryzen 5 3600X", "",         "<span>x</span>", "a</a>b",
      "R&amp;D",           "\xFF\xFE", "</td>",          "x</a></td><td",
      "<img src='i.png'>", "\xC5\xBF", "</a ></td>",     "two\nlines"};
  static constexpr std::array<std::string_view, 12> cells = {
      "1,234",    "",     "&nbsp;", "<b>2</b>", "</td>",   "<td>",
      "x</td >y", "\xFE", "$5.00*", "</td><td", "a</tr>b", "NA"};
  static constexpr std::array<std::string_view, 6> trClose = {"</tr>",  "</TR>", "</tr>",
                                                              "</tr >", "",      "</tr>\n"};
  static constexpr std::array<std::string_view, 4> quotes = {"\"", "'", "\"", ""};

  std::string s;
  s += r.pick(tr);
  s += r.pick(ws);
  s += r.pick(td);
  s += r.pick(ws);
  s += r.percent(95) ? "<a" : "<b";
  // Usually one href, otherwise 0 to 3. That second draw can also give one, so about 89 rows in
  // 100 have exactly one.
  const std::size_t hrefs = r.percent(85) ? 1 : r.below(4);
  for (std::size_t i = 0; i < hrefs; ++i) {
    s += r.pick(attrs);
    // The last form has no leading space; after an empty attribute it yields <ahref=, which is not
    // a link tag with an href.
    s += r.percent(50) ? " href=" : (r.percent(50) ? " HREF=" : "href=");
    const std::string_view q = r.pick(quotes);
    s += q;
    s += r.pick(paths);
    s += r.pick(queries);
    // The closing quote is redrawn one time in ten, so it may differ from the opening one or be
    // absent, and the value then runs on to a later quote.
    s += r.percent(90) ? q : r.pick(quotes);
  }
  s += r.pick(attrs);
  s += ">";
  s += r.pick(texts);
  s += r.percent(90) ? "</a>" : (r.percent(50) ? "</A>" : "</a >");
  s += r.pick(ws);
  s += r.percent(95) ? "</td>" : "</TD >";
  // Four cells, or else 2 to 6, so that short rows run into what follows and long ones carry extra
  // cells.
  const std::size_t ncells = r.percent(80) ? 4 : 2 + r.below(5);
  for (std::size_t i = 0; i < ncells; ++i) {
    s += r.pick(ws);
    s += r.percent(90) ? "<td>" : r.pick(td);
    s += r.percent(70) ? "1" : r.pick(cells);
    s += r.percent(95) ? "</td>" : "</TD>";
  }
  s += r.pick(ws);
  // The closing tag may be empty or hold a space, which leaves the row open towards the next one.
  s += r.pick(trClose);
  return s;
}

// A row as the sites write it, with a few variations that keep it a row.
inline std::string tidyListRow(Rng& r) {
  // Each link ends in id= and is completed by the number appended below. The one with an empty gpu
  // value, drawn with an empty name, gives a row that has no name anywhere.
  static constexpr std::array<std::string_view, 4> links = {
      "/cpu.php?cpu=AMD+Ryzen+5+3600X&amp;id=", "video_lookup.php?gpu=Radeon+RX&id=",
      "/gpu.php?gpu=&amp;id=", "https://x.test/cpu.php?x=1&cpu=I&id="};
  static constexpr std::array<std::string_view, 5> names = {"AMD Ryzen 5 3600X", "R&amp;D  x", "",
                                                            "<b>Bold</b>", "\xC3\xA9"};
  // The last entry closes its cell and opens another, so a row has between four and eight cells
  // and never fewer than the four it needs.
  static constexpr std::array<std::string_view, 5> cells = {"17,762", "", "&nbsp;", "$1*",
                                                            "</td><td>9"};
  std::string s = r.percent(50) ? "<tr>" : "<tr class=\"r\">\n";
  s += "<td><a href=\"";
  s += r.pick(links);
  // With only 50 ids and a few links and names, repeated products are likely on a long page.
  s += std::to_string(r.below(50));
  s += "\">";
  s += r.pick(names);
  s += "</a></td>";
  for (int i = 0; i < 4; ++i) {
    s += "<td>";
    s += r.pick(cells);
    s += "</td>";
  }
  return s + "</tr>";
}

// Rows of both kinds with noise between them, and runs of rows with only white space between
// them, which the list parser reads as one run.
inline std::string randomListPage(std::uint64_t seed, std::size_t rows) {
  Rng r(seed);
  static constexpr std::array<std::string_view, 6> noise = {
      "", "\n", "<tr><th>Name</th></tr>", "<table>", "<td>", "</td></tr>"};
  // A vertical tab is not covered by \s, so drawing it breaks a run in two.
  static constexpr std::array<std::string_view, 4> spaces = {"", "\n", " \t\r\f", "\v"};
  std::string page;
  // The argument counts rounds, not rows: three rounds in ten add a run of 2 to 7 rows, so 60
  // rounds give about 120 rows.
  for (std::size_t i = 0; i < rows; ++i) {
    page += r.pick(noise);
    if (r.percent(30)) {
      const std::size_t run = 2 + r.below(6);
      for (std::size_t j = 0; j < run; ++j) {
        page += r.percent(80) ? tidyListRow(r) : randomListRow(r);
        page += r.pick(spaces);
      }
    } else {
      page += randomListRow(r);
    }
  }
  return page;
}

// A detail page made of every source of figures and the markup around them, in random order:
// names, product ids, pk and rk items, rating blocks, table rows, label pairs, scripts and
// styles, references, long and multi-byte texts, invalid UTF-8 and the long s that folds to s.
inline std::string randomDetailPage(std::uint64_t seed, std::size_t pieces) {
  static constexpr std::array<std::string_view, 12> names = {
      "<h1>AMD Ryzen 5 3600X</h1>",
      "<H1 class=\"n\">Radeon <b>RX</b> 6650 XT</h1>",
      "<h1></h1>",
      "<h1><img src=x></h1>",
      "<h1>X PassMark CPU Mark</h1>",
      "<h1>Y Videocard Benchmarks</h1>",
      "<h1>unclosed",
      "<title>T &amp; U - Videocard Benchmarks</title>",
      "<title>",
      "<TITLE>Z Videocard Benchmarks</TITLE>",
      "</h1>",
      "<h1>\xFF</h1>"};
  // The ids use 5, 55 and 7 so that they meet the pk and rk items below, where pk55 must not be
  // taken for pk5.
  static constexpr std::array<std::string_view, 9> ids = {
      "var cpuDetailsId = 5;",        "var gpuDetailsId='5'",        "{\"videocardDetailsId\": 5}",
      "var cpuDetailsId = ;",         "var cpuDetailsId = 55;",      "{'cpuDetailsId' : '7'}",
      "VAR VideoCardDetailsID=\"7\"", "var cpuDetail\xC5\xBFId = 5", "'gpuDetailsId':5"};
  static constexpr std::array<std::string_view, 19> itemParts = {
      "<span class=\"prdname\">AMD <b>Ryzen</b> 5</span>",
      "<span id=a class='mark-neww big'>1,234</span>", "<span class=\"count\">73.98</span>",
      "<span class=\"discount\">10%</span>", "<span class=\"price-neww\">$240.10*</span>",
      "<span class=count>9</span>", "<span class=\"prdname\"> &nbsp; </span>",
      "<a onclick=\"f('1,234', '77', '555')\">", "<a onclick='g(12, 34)'>",
      "<a onclick=\"h('Radeon RX 6650 XT', -3, 4.5)\">", "<ul><li>x</li></ul>",
      "<span class=\"mark-neww\">1234.0</span>", "<div onclick=\"k(1,2,3)\">", "\xFE",
      // The long s folds to s in span and class; class values may hold '>'; several class
      // attributes leave the choice to what follows.
      "<\xC5\xBFpan class=\"prdname\">Long S</\xC5\xBFpan>",
      "<span cla\xC5\xBF\xC5\xBF='count'>6</span>", "<span class=\"a>b price-neww\">$7</span>",
      "<span class='x' data-class=\"count\">8</span>",
      "<span class=\"mar\xE2\x84\xAA-neww\">9 (Kelvin)</span>"};
  static constexpr std::array<std::string_view, 8> itemOpen = {"<li id=\"pk5\" class=\"sel\">",
                                                               "<li class=x id='pk7'>",
                                                               "<li id=\"pk55\">",
                                                               "<li id=\"rk5\">",
                                                               "<LI ID='RK7'>",
                                                               "<li id=pk5>",
                                                               "<liid=\"pk5\">",
                                                               "<li data-x=1 id=\"pk5\" data-y=2>"};
  static constexpr std::array<std::string_view, 10> ratings = {
      "Average CPU Mark<div class=r>Multithread Rating</div>\n<div> 12,345 </div>",
      "average g3d mark</span>\n<div>3D Rating</div><div>9,999</div>",
      "Average G2D Mark <p>none</p>",
      "Average CPU Mark<div>Rating:</div><div>5</div>",
      "<div>Single Thread Rating</div>\n<div> 2,700 </div>",
      "<div>\xC5\xBFingle\nthread RATING </div><div class=v>3</div>",
      "<div>Single Thread Rating:</div><div>1</div>",
      "<div>Rating</div><div>42</div>",
      "<div>Single Thread Rating</div><div>2,700 pts</div>",
      "Average\tCPU\nMark"};
  static constexpr std::array<std::string_view, 12> rows = {
      "<tr><td>Cores</td><td>6</td></tr>",
      "<TR class=a>\n<TH>Clock</th>\n<td><a href=x>3 GHz</a></td></TR>",
      "<tr><td>Lonely</td></tr>",
      "<tr><td></td><td>6</td></tr>",
      "<tr><td>Processor</td><td>x</td></tr>",
      "<tr><td>Price</td><td>see price for our website</td></tr>",
      "<tr><th>A</td><td>B</th>",
      "<tr><td>passmark score</td><td>1</td></tr>",
      "<tr><td>Say \"hi\"</td><td>x</td></tr>",
      "<tr><td>R&amp;D</td><td>&lt;b&gt;</td></tr>",
      "<tr>",
      "</td><td>"};
  // The tags br and body begin with b without being b, and some labels close with a different tag
  // from the one that opened them.
  static constexpr std::array<std::string_view, 12> pairs = {
      "<strong>Socket:</strong> AM4\n",
      "<b>TDP</b>\n  65 W\nmore",
      "<b>Socket: </b>AM4",
      "<b>S:</b>AM4",
      "<b>Maker:</b> <a href=x>AMD</a>",
      "<br>Launched:</b> Q3 2019",
      "<\xC5\xBFtrong>Family:</\xC5\xBFtrong> Zen",
      "<body class=x>Cores:</strong>8",
      "<b>Two::</b>x",
      "<b>Value:</b> a \" + b",
      "<strong>Note:</STRONG>\r\n x",
      "<b>Cache:</b>"};
  // The lone <script> can leave the pieces after it inside a script until some later closing tag
  // is drawn.
  static constexpr std::array<std::string_view, 12> noise = {
      "<script>var s = '<b>Bad:</b> 1';</script>",
      "<style>td { color: red }</style>",
      "<script>",
      "</script >",
      "&nbsp;",
      "&amp;",
      "\xFF",
      "\n",
      "<p>",
      "</div>",
      "<div>",
      "Rating"};

  Rng r(seed);
  std::string page;
  for (std::size_t i = 0; i < pieces; ++i) {
    // Table rows own two of the nine numbers and so come up twice as often as any other kind; 8
    // falls to the noise.
    switch (r.below(9)) {
      case 0:
        page += r.pick(names);
        break;
      case 1:
        page += r.pick(ids);
        break;
      case 2: {
        page += r.pick(itemOpen);
        // Zero parts gives an empty item, and without the closing tag below the item runs into the
        // next piece.
        const std::size_t parts = r.below(5);
        for (std::size_t j = 0; j < parts; ++j) page += r.pick(itemParts);
        if (r.percent(85)) page += "</li>";
        break;
      }
      case 3:
        page += r.pick(ratings);
        break;
      case 4:
      case 5:
        page += r.pick(rows);
        break;
      case 6:
        page += r.pick(pairs);
        break;
      case 7: {
        // Texts near the byte bounds of the add step, in one- and two-byte characters.
        const bool wide = r.percent(50);
        const std::size_t n = 70 + r.below(140);
        std::string text;
        for (std::size_t j = 0; j < n; ++j) text += wide ? "\xC3\xA9" : "v";
        // The label is cut at an even 2 to 90 bytes, so a two-byte character is never split. A cut
        // beyond the text, such as 90 of 70 bytes, takes the whole text.
        page += r.percent(50) ? "<tr><td>L</td><td>" + text + "</td></tr>"
                              : "<b>" + text.substr(0, 2 * (r.below(45) + 1)) + ":</b> " + text;
        break;
      }
      default:
        page += r.pick(noise);
        break;
    }
  }
  return page;
}

}  // namespace rigscout::scrape::gen
