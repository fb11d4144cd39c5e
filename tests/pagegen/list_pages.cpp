// Benchmark list pages: the head, the product rows and the foot, and the random-piece rows.
#include "pagegen/list_pages.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pagegen/markup.h"
#include "pagegen/names.h"
#include "pagegen/products.h"

namespace rigscout::pagegen {

namespace {

using namespace std::string_view_literals;

// One figure cell; `kept` receives the figure the list parser must read from it, or stays
// empty for a cell that cleans to nothing.
std::string figureCell(Rng& rng, const std::string& figure, std::string& kept) {
  // One draw picks the cell's form: 3 in 100 are empty, 2 hold only a no-break space, 1 a plain
  // space, 2 wrap the figure in a span, 2 put it on its own line and the other 90 are plain. The
  // first three return before kept is set, so the caller must pass in an empty string.
  const std::size_t r = rng.below(100);
  if (r < 3) return "<td></td>";
  if (r < 5) return "<td>&nbsp;</td>";
  if (r < 6) return "<td> </td>";
  kept = figure;
  if (r < 8) return "<td class=\"r\"><span class=\"fig\">" + figure + "</span></td>";
  if (r < 10) return "<td>\n  " + figure + "\n</td>";
  return "<td>" + figure + "</td>";
}

// One product row; returns what the list parser must make of it.
Candidate appendListRow(std::string& out, Site site, Rng& rng, const Product& p) {
  Candidate c;
  c.Name = p.name;
  // href is in markup form and goes into the row as it stands. The expected URL is built from the
  // same string, first decoded and then made absolute, so the page and the expectation can't drift
  // apart.
  const std::string href = productHref(site, rng, p);
  c.URL = absolute(hostOf(site), decodeAmp(href));
  // Only the page gets the escaped text; c.Name keeps the raw name. For "A & B" the row holds "A
  // &amp; B" and the list parser has to give back "A & B".
  const std::string text = htmlEscape(p.name);

  // The order must match kLabels below and the column headings in listHead, since figures and
  // labels are paired by index alone.
  const std::array<std::string, 4> figures = {withCommas(p.score), withCommas(p.rank), p.value,
                                              p.price};
  static constexpr std::array<std::string_view, 4> kLabels = {"PassMark Score", "Rank", "Value",
                                                              "Price"};
  std::array<std::string, 4> cells;
  // All four cells are drawn before the row's shape, each in its own step, so the draw order is
  // fixed and doesn't depend on how the row is later written. A cell without a figure adds no
  // Stat, so Stats can hold fewer than four entries and a label can't be inferred from its
  // position.
  for (std::size_t i = 0; i < 4; ++i) {
    std::string kept;
    cells[i] = figureCell(rng, figures[i], kept);
    if (!kept.empty()) c.Stats.push_back(Stat{std::string(kLabels[i]), kept});
  }

  const std::string rowId = std::string(keyOf(site)) + num(p.id);
  // Out of 100 rows about 6 get extra attributes, 5 are spread over lines, 4 have a single-quoted
  // link and 85 take the plain form at the end.
  const std::size_t shape = rng.below(100);
  if (shape < 6) {
    // Extra attributes on the row, the cell and the link.
    out += "<tr id=\"" + rowId + "\" class=\"" + (p.id % 2 ? "odd" : "even") + "\" data-rank=\"" +
           num(p.rank) + "\"><td class=\"name\"><a class=\"chartlink\" href=\"" + href +
           "\" title=\"" + text + "\" target=\"_blank\">" + text + "</a></td>";
    for (const auto& cell : cells) out += cell;
    out += "</tr>\n";
  } else if (shape < 11) {
    // One element a line, indented.
    out += "<tr id=\"" + rowId + "\">\n  <td>\n    <a href=\"" + href + "\">\n      " + text +
           "\n    </a>\n  </td>\n";
    for (const auto& cell : cells) out += "  " + cell + "\n";
    out += "</tr>\n";
  } else if (shape < 15) {
    // Single-quoted link, attributes split over lines.
    out += "<tr\n id=\"" + rowId + "\"><td><a\n  href='" + href + "'\n  >" + text + "</a></td>";
    for (const auto& cell : cells) out += cell;
    out += "</tr>\n";
  } else {
    out += "<tr id=\"" + rowId + "\"><td><a href=\"" + href + "\">" + text + "</a></td>";
    for (const auto& cell : cells) out += cell;
    out += "</tr>\n";
  }
  // The same candidate stands for every shape: attributes, quoting and the white space around the
  // name must make no difference to what is read.
  return c;
}

constexpr std::string_view kListStyle = R"(<style>
body { font-family: Arial, Helvetica, sans-serif; margin: 0; }
#cputable td, #cputable th { padding: 2px 6px; border-bottom: 1px solid #ddd; }
#cputable tr:nth-child(even) { background: #f4f4f4; }
.chartlink { color: #174c8f; text-decoration: none; }
@media (max-width: 600px) { #cputable td:nth-child(n+4) { display: none; } }
</style>
)";

// rowTpl holds a complete row with a link inside script text. It has no entry in
// ListPage::expected, so a parser that reports it as a product fails the comparison.
constexpr std::string_view kListScript = R"(<script type="text/javascript">
// Sorting and filtering of the table; builds rows for the search box.
var rowTpl = '<tr><td><a href="' + "#" + '">' + 'name' + '</a></td></tr>';
function filterRows(q) {
  var rows = document.querySelectorAll('#cputable tbody tr');
  for (var i = 0; i < rows.length; i++) {
    var t = rows[i].cells[0].textContent.toLowerCase();
    rows[i].style.display = (q.length < 2 || t.indexOf(q) >= 0) ? '' : 'none';
  }
}
</script>
)";

// Takes no Rng, so the head is the same for every seed and uses up no draws. It leaves the body,
// table and tbody open; rows are appended straight after it and kListFoot closes them.
std::string listHead(Site site) {
  const bool cpu = site == Site::cpu;
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += cpu ? "<title>PassMark - CPU Benchmarks - List of Benchmarked CPUs</title>\n"
           : "<title>PassMark - Video Card Benchmarks - List of Benchmarked Videocards</title>\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<link rel=\"stylesheet\" href=\"/css/main.css?v=20240101\">\n";
  h += kListStyle;
  h += kListScript;
  h += "</head>\n<body>\n<div id=\"nav\"><ul>";
  for (const auto item :
       {"Home"sv, "CPU Charts"sv, "Video Card Charts"sv, "Compare"sv, "Search"sv, "About"sv}) {
    // formEscape turns the label into a path without spaces: "CPU Charts" links to "/CPU+Charts".
    h += "<li><a href=\"/" + formEscape(item) + "\">" + std::string(item) + "</a></li>";
  }
  h += "</ul></div>\n";
  // A box of links that look like rows but are not products: no id, list pages, images.
  h += "<table class=\"popular\"><tr><td><a href=\"/" + std::string(cpu ? "cpu" : "gpu") +
       "_list.php\">All " + (cpu ? "CPUs" : "Videocards") + "</a></td><td>&nbsp;</td></tr>\n";
  // This row has the cell count of a product row, a link cell and four figures, and a product-like
  // path. Only the absent id in its link sets it apart, so adding one would call for an entry in
  // expected.
  h += "<tr><td><a href=\"/" + std::string(cpu ? "cpu.php?cpu=" : "gpu.php?gpu=") +
       "Popular\">Popular</a></td><td>1</td><td>2</td><td>3</td><td>4</td></tr></table>\n";
  h += "<p>This chart made using thousands of PerformanceTest benchmark results and is updated "
       "daily. &copy; PassMark&reg; Software</p>\n";
  h += std::string("<table id=\"") + (cpu ? "cputable" : "gputable") +
       "\" class=\"chartlist\">\n<thead><tr><th>" + (cpu ? "CPU Name" : "Videocard Name") +
       "</th><th>" + (cpu ? "CPU Mark" : "G3D Mark") +
       "<br>(higher is better)</th><th>Rank<br>(lower is better)</th><th>Value<br>(higher is "
       "better)</th><th>Price (USD)</th></tr></thead>\n<tbody>\n";
  return h;
}

constexpr std::string_view kListFoot = R"(</tbody>
</table>
<script type="text/javascript">
document.getElementById('search').addEventListener('input', function (e) { filterRows(e.target.value); });
</script>
<div id="footer">Copyright &copy; 1998-2024 PassMark&reg; Software Pty Ltd — all rights reserved.</div>
</body>
</html>
)";
// Changes only the bytes A to Z, whatever the locale, and leaves the bytes of multi-byte
// characters alone. It serves to compare names without regard to case.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Rows are added until the next one would no longer fit together with the foot; the gap that is
// left is then padded, so the foot ends the page at the requested size.
ListPage listPage(Site site, std::size_t bytes, std::uint64_t seed) {
  Rng rng(seed);
  ListPage page;
  page.html = listHead(site);
  page.html.reserve(bytes + 4096);
  // The product the benchmarks look for stands somewhere in the first half of the list.
  const std::size_t wanted = rng.below(std::max<std::size_t>(1, bytes / 400));
  const std::string wantedName = site == Site::cpu ? "AMD Ryzen 5 3600X" : "Radeon RX 6650 XT";

  std::string row;
  for (std::size_t i = 0;; ++i) {
    row.clear();
    const Product p = makeProduct(site, rng, 1000 + i, i == wanted ? wantedName : std::string());
    // The row is built in a scratch string and its candidate held back until the size check, so a
    // row that doesn't fit leaves no trace in either html or expected.
    Candidate c = appendListRow(row, site, rng, p);
    // The wanted row is written even when the page is too small for it.
    if (i != wanted && page.html.size() + row.size() + kListFoot.size() > bytes) break;
    page.html += row;
    page.expected.push_back(std::move(c));
  }
  // The min keeps the unsigned subtraction from wrapping when bytes is smaller than the foot. The
  // target is then 0, padTo does nothing and the page comes out longer than asked.
  padTo(page.html, bytes - std::min(bytes, kListFoot.size()));
  page.html += kListFoot;
  return page;
}

ListPage listPageWithUnrated(Site site, std::size_t bytes, std::uint64_t seed,
                             std::string_view name, std::size_t id) {
  Rng rng(seed);
  const std::string key(keyOf(site));
  // Built like a link in the page, with "&amp;" between the parameters; the expected entry further
  // down decodes it again. The name goes through formEscape, so an '&' inside it can't start a new
  // parameter.
  const std::string href = std::string(detailPathsOf(site).front()) + "?" + key + "=" +
                           formEscape(name) + "&amp;id=" + num(id);
  const std::string unrated = "<tr id=\"" + key + num(id) + "\"><td><a href=\"" + href + "\">" +
                              htmlEscape(name) + "</a></td><td></td><td></td><td></td><td></td>" +
                              "</tr>\n";
  const std::string head = listHead(site);
  const std::string avoided = asciiLower(name);

  // The rows are drawn first, so that the unrated one can stand two thirds down them.
  std::vector<std::string> rows;
  std::vector<Candidate> expected;
  // Starts with all the fixed parts, the unrated row included, so each drawn row is measured
  // against the space that is really left.
  std::size_t size = head.size() + unrated.size() + kListFoot.size();
  for (std::size_t i = 0;; ++i) {
    std::string drawn;
    // Draws again while the name equals the looked-up one in any letter case. Otherwise a row with
    // figures could carry that name and the lookup would have no need to go to the detail page.
    do {
      drawn = productName(site, rng);
    } while (asciiLower(drawn) == avoided);
    // Leaves out the reserved id by shifting the rest up by one. With id 1005, i = 4 gives 1004
    // and i = 5 gives 1006; with an id below 1000 the rows start at 1001. Either way the ids stay
    // distinct.
    const std::size_t rowId = 1000 + i >= id ? 1001 + i : 1000 + i;
    const Product p = makeProduct(site, rng, rowId, std::move(drawn));
    std::string row;
    Candidate c = appendListRow(row, site, rng, p);
    if (size + row.size() > bytes) break;
    // The size must be added before the row is moved from on the next line.
    size += row.size();
    rows.push_back(std::move(row));
    expected.push_back(std::move(c));
  }
  // With 9 drawn rows the unrated one goes in at index 6, and with none at index 0. Both vectors
  // get their insertion at the same index, which keeps expected in page order.
  const std::size_t at = rows.size() * 2 / 3;
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), unrated);
  expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at),
                  Candidate{std::string(name), absolute(hostOf(site), decodeAmp(href)), {}});

  ListPage page;
  page.html = head;
  // size exceeds bytes when the fixed parts alone are already too big, hence the larger of the
  // two.
  page.html.reserve(std::max(bytes, size));
  for (const auto& row : rows) page.html += row;
  page.expected = std::move(expected);
  padTo(page.html, bytes - std::min(bytes, kListFoot.size()));
  page.html += kListFoot;
  return page;
}

std::string randomListRow(Rng& r) {
  static constexpr std::array<std::string_view, 6> tr = {
      "<tr>", "<TR class='odd'>", "<tr\n>", "<tr data-x=\"1\">", "<tr", "<trx>"};
  // Two of the eight entries are empty, so about a quarter of the draws add nothing. "\xC2\xA0" is
  // the no-break space in UTF-8, two bytes that an ASCII white space test doesn't match.
  static constexpr std::array<std::string_view, 8> ws = {"",        "",   " ",        "\n",
                                                         "\t\r\f ", "\v", "\xC2\xA0", "  \n  "};
  static constexpr std::array<std::string_view, 6> td = {"<td>",  "<TD class=n>", "<td\n>",
                                                         "<tdx>", "<th>",         "<td"};
  // "\xE2\x84\xAA" is the Kelvin sign in UTF-8, which Unicode case folding turns into 'k'.
  // Matching that folds only ASCII letters must not take this path for video_lookup.php;
  // "\xC5\xBF" among the texts, the long s, plays the same part for 's'.
  static constexpr std::array<std::string_view, 9> paths = {"/cpu.php",
                                                            "/CPU.PHP",
                                                            "/gpu_lookup.php",
                                                            "video_lookup.php",
                                                            "/video_lookup.php",
                                                            "/other.php",
                                                            "video_loo\xE2\x84\xAAup.php",
                                                            "/cpu.php#",
                                                            "https://x.test/gpu.php"};
  // Covers parameters in either order, a missing or empty id, an empty name, a '>' inside the
  // link, and "mygpu", where the key is only the tail of a longer one.
  static constexpr std::array<std::string_view, 10> queries = {
      "?cpu=A&id=1",       "?gpu=B+C&amp;id=22", "?x=1&CPU=D&ID=3", "?cpu=E",
      "?id=1&cpu=F",       "?gpu=&amp;id=4",     "?cpu=G>H&id=5",   "?cpu=%41&id=6&z=\xFF",
      "?mygpu=I&id=7#top", "?cpu=J&id="};
  static constexpr std::array<std::string_view, 7> attrs = {
      "", " ", " class=x ", " data-href='q' ", " title=\"a>b\" ", " href=x ", " x\n"};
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
  // Usually one href; the other 15 in 100 draw 0 to 3, so a link may have none or several.
  const std::size_t hrefs = r.percent(85) ? 1 : r.below(4);
  for (std::size_t i = 0; i < hrefs; ++i) {
    s += r.pick(attrs);
    s += r.percent(50) ? " href=" : (r.percent(50) ? " HREF=" : "href=");
    const std::string_view q = r.pick(quotes);
    s += q;
    s += r.pick(paths);
    s += r.pick(queries);
    // Nine times in ten the closing quote is the opening one. The rest draw afresh, which can
    // leave the value unterminated, or match again by chance.
    s += r.percent(90) ? q : r.pick(quotes);
  }
  s += r.pick(attrs);
  s += ">";
  s += r.pick(texts);
  s += r.percent(90) ? "</a>" : (r.percent(50) ? "</A>" : "</a >");
  s += r.pick(ws);
  s += r.percent(95) ? "</td>" : "</TD >";
  // Four cells in most rows, otherwise 2 to 6, so both too few and too many occur.
  const std::size_t ncells = r.percent(80) ? 4 : 2 + r.below(5);
  for (std::size_t i = 0; i < ncells; ++i) {
    s += r.pick(ws);
    s += r.percent(90) ? "<td>" : r.pick(td);
    s += r.percent(70) ? "1" : r.pick(cells);
    s += r.percent(95) ? "</td>" : "</TD>";
  }
  s += r.pick(ws);
  s += r.pick(trClose);
  return s;
}

// A row as the sites write it, with a few variations that keep it a row.
std::string tidyListRow(Rng& r) {
  // Each link ends in "id=", and the number appended below completes it with 0 to 49.
  static constexpr std::array<std::string_view, 4> links = {
      "/cpu.php?cpu=AMD+Ryzen+5+3600X&amp;id=", "video_lookup.php?gpu=Radeon+RX&id=",
      "/gpu.php?gpu=&amp;id=", "https://x.test/cpu.php?x=1&cpu=I&id="};
  static constexpr std::array<std::string_view, 5> names = {"AMD Ryzen 5 3600X", "R&amp;D  x", "",
                                                            "<b>Bold</b>", "\xC3\xA9"};
  // "</td><td>9" closes its cell and opens another, so each time it is drawn the row gains a cell
  // beyond the four.
  static constexpr std::array<std::string_view, 5> cells = {"17,762", "", "&nbsp;", "$1*",
                                                            "</td><td>9"};
  std::string s = r.percent(50) ? "<tr>" : "<tr class=\"r\">\n";
  s += "<td><a href=\"";
  s += r.pick(links);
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
std::string randomListPage(std::uint64_t seed, std::size_t rows) {
  Rng r(seed);
  static constexpr std::array<std::string_view, 6> noise = {
      "", "\n", "<tr><th>Name</th></tr>", "<table>", "<td>", "</td></tr>"};
  static constexpr std::array<std::string_view, 4> spaces = {"", "\n", " \t\r\f", "\v"};
  std::string page;
  for (std::size_t i = 0; i < rows; ++i) {
    page += r.pick(noise);
    if (r.percent(30)) {
      // A run has 2 to 7 rows, so rows counts the rounds of the outer loop and the page can hold
      // more rows than that. About one in five rows of a run is a random one, which may break the
      // run in the middle.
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

}  // namespace rigscout::pagegen
