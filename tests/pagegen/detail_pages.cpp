// Product detail pages: the selected-product block, ratings, spec sheets and the markup
// around them, and the random-piece pages.
#include "pagegen/detail_pages.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "pagegen/markup.h"
#include "pagegen/names.h"
#include "pagegen/products.h"
#include "pagegen/rng.h"

namespace rigscout::pagegen {

namespace {

using namespace std::string_view_literals;

constexpr std::array<std::string_view, 26> kCpuLabels = {
    "Class",           "Socket",          "Clockspeed",        "Turbo Speed",
    "Cores",           "Threads",         "Typical TDP",       "Cache Size",
    "L1 Cache",        "L2 Cache",        "L3 Cache",          "CPU First Seen on Charts",
    "CPUmark/$Price",  "Overall Rank",    "Last Price Change", "Memory Support",
    "ECC Supported",   "Max Memory Size", "PCIe Lanes",        "Other names",
    "Base Clock",      "Multiplier",      "Process",           "Integrated Graphics",
    "Instruction Set", "Release Date"};

constexpr std::array<std::string_view, 24> kGpuLabels = {"Bus Interface",
                                                         "Max Memory Size",
                                                         "Core Clock(s)",
                                                         "Memory Clock(s)",
                                                         "DirectX",
                                                         "OpenGL",
                                                         "Max TDP",
                                                         "Power Performance",
                                                         "Videocard Category",
                                                         "Other names",
                                                         "Videocard First Benchmarked",
                                                         "G3DMark/Price",
                                                         "Overall Rank",
                                                         "Last Price Change",
                                                         "Shader Model",
                                                         "Render Output Units",
                                                         "Texture Units",
                                                         "Memory Bus Width",
                                                         "Memory Type",
                                                         "Release Date",
                                                         "Vulkan",
                                                         "CUDA Cores",
                                                         "Stream Processors",
                                                         "Boost Clock"};

constexpr std::array<std::string_view, 9> kCpuTests = {"Integer Math",
                                                       "Floating Point Math",
                                                       "Find Prime Numbers",
                                                       "Random String Sorting",
                                                       "Data Encryption",
                                                       "Data Compression",
                                                       "Physics",
                                                       "Extended Instructions (SSE)",
                                                       "Single Thread"};

constexpr std::array<std::string_view, 8> kGpuTests = {"DirectX 9",
                                                       "DirectX 10",
                                                       "DirectX 11",
                                                       "DirectX 12",
                                                       "GPU Compute",
                                                       "2D Graphics Simple Vectors",
                                                       "2D Graphics Fonts and Text",
                                                       "2D Graphics Image Rendering"};

// Labels the detail parser must drop; real pages carry a few of them.
constexpr std::array<std::string_view, 6> kSkipped = {
    "Baseline", "Merchant", "Processor", "Turbo Boost detected and enabled", "View current prices",
    "Notes"};

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string specValue(Rng& rng) {
  switch (rng.below(8)) {
    case 0:
      return num(rng.between(2, 64));
    case 1:
      return clockText(rng) + " GHz";
    case 2:
      return num(rng.between(6, 350)) + "W";
    case 3:
      return cat({"Q", num(rng.between(1, 4)), " ", num(rng.between(2008, 2024))});
    case 4:
      return std::string(rng.pick(std::array{"AM4"sv, "AM5"sv, "FCLGA1700"sv, "LGA1151"sv,
                                             "PCIe 4.0 x16"sv, "Desktop"sv, "Laptop"sv}));
    case 5:
      return withCommas(rng.between(100, 90000)) + " MOps/Sec";
    case 6:
      return cat({"$", cents(rng.between(2000, 200000)), " (", rng.pick(kMonths), " ",
                  num(rng.between(2010, 2024)), ")"});
    default:
      return cat({num(rng.between(1, 64)), " x ", num(rng.between(32, 2048)), " KB"});
  }
}

const std::vector<std::string>& neighbourPool(Site site) {
  static const std::vector<std::string> cpu = productNames(Site::cpu, 150, 77);
  static const std::vector<std::string> gpu = productNames(Site::gpu, 150, 78);
  return site == Site::cpu ? cpu : gpu;
}

std::string chartItem(Site site, Rng& rng, std::size_t selectedId) {
  const auto& pool = neighbourPool(site);
  std::size_t id = rng.between(1, 6000);
  if (id == selectedId) ++id;
  Product p = makeProduct(site, rng, id, pool[rng.below(pool.size())]);
  const std::string href = productHref(site, rng, p);
  const std::size_t width = rng.between(5, 99);
  const std::size_t percent = rng.between(5, 99);
  return "<li id=\"rk" + num(p.id) + "\"><span class=\"more_details\" onclick=\"x(event, 1, " +
         num(p.id) + ");\"><a class=\"more_details\" href=\"#\">&nbsp;</a></span><a href=\"" +
         href + "\"><span class=\"prdname\">" + htmlEscape(p.name) +
         "</span><div><span class=\"index pink\" style=\"width: " + num(width) + "%\">(" +
         num(percent) + "%)</span></div><span class=\"count\">" + withCommas(p.score) +
         "</span><span class=\"price-neww\">" + p.price + "</span></a></li>\n";
}

std::string chartList(Site site, Rng& rng, std::size_t selectedId, std::size_t items) {
  std::string s = "<div class=\"chart\"><div class=\"chart_title\">" +
                  std::string(site == Site::cpu ? "CPU Mark" : "G3D Mark") +
                  " comparison</div>\n<ul class=\"chartlist\">\n";
  for (std::size_t i = 0; i < items; ++i) s += chartItem(site, rng, selectedId);
  s += "</ul></div>\n";
  return s;
}

std::string specTable(Site site, Rng& rng) {
  std::string s = "<table class=\"desc\">\n";
  const std::size_t rows = rng.between(6, 14);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string_view label = rng.percent(4)      ? rng.pick(kSkipped)
                                   : site == Site::cpu ? rng.pick(kCpuLabels)
                                                       : rng.pick(kGpuLabels);
    if (rng.percent(20)) {
      s += "<tr>\n  <th class=\"label\">" + std::string(label) + ":</th>\n  <td>" +
           htmlEscape(specValue(rng)) + "</td>\n</tr>\n";
    } else {
      s += "<tr><td>" + std::string(label) + "</td><td>" + htmlEscape(specValue(rng)) +
           "</td></tr>\n";
    }
  }
  return s + "</table>\n";
}

std::string testTable(Site site, Rng& rng) {
  std::string s =
      "<table id=\"test-suite-results\" class=\"table\">\n<tr><th>Test</th>"
      "<th>Result</th></tr>\n";
  if (site == Site::cpu) {
    for (const auto t : kCpuTests) {
      s += "<tr><th>" + std::string(t) + "</th><td>" + withCommas(rng.between(100, 120000)) +
           " MOps/Sec</td></tr>\n";
    }
  } else {
    for (const auto t : kGpuTests) {
      s += "<tr><th>" + std::string(t) + "</th><td>" + cents(rng.between(1000, 90000)) +
           " Frames/Sec</td></tr>\n";
    }
  }
  return s + "</table>\n";
}

std::string compareTable(Site site, Rng& rng, std::size_t selectedId) {
  const auto& pool = neighbourPool(site);
  std::string s = "<table class=\"compare\">\n";
  const std::size_t rows = rng.between(5, 12);
  for (std::size_t i = 0; i < rows; ++i) {
    std::size_t id = rng.between(1, 6000);
    if (id == selectedId) ++id;
    const Product p = makeProduct(site, rng, id, pool[rng.below(pool.size())]);
    s += "<tr><td><a href=\"" + productHref(site, rng, p) + "\">" + htmlEscape(p.name) +
         "</a></td><td>" + withCommas(p.score) + "</td><td>" + p.price + "</td></tr>\n";
  }
  return s + "</table>\n";
}

std::string priceHistory(Rng& rng) {
  std::string s = "<table class=\"price-history\"><tr><th>Date</th><th>Price</th></tr>\n";
  const std::size_t rows = rng.between(4, 12);
  for (std::size_t i = 0; i < rows; ++i) {
    s += cat({"<tr><td>", rng.pick(kMonths), " ", num(rng.between(2008, 2024)), "</td><td>$",
              cents(rng.between(2000, 200000)), "</td></tr>\n"});
  }
  return s + "</table>\n";
}

std::string labelPairs(Site site, Rng& rng) {
  std::string s = "<div class=\"desc-body\">\n";
  const std::size_t pairs = rng.between(4, 10);
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::string_view label = rng.percent(4)      ? rng.pick(kSkipped)
                                   : site == Site::cpu ? rng.pick(kCpuLabels)
                                                       : rng.pick(kGpuLabels);
    switch (rng.below(5)) {
      case 0:
        s += "<p><b>" + std::string(label) + ":</b> " + htmlEscape(specValue(rng)) + "</p>\n";
        break;
      case 1:
        s += "<p><strong>" + std::string(label) + ":</strong>\n  " + htmlEscape(specValue(rng)) +
             "\n</p>\n";
        break;
      case 2:
        // A value that is a link: the parser reads nothing here.
        s += "<p><strong>" + std::string(label) + ":</strong> <a href=\"/compare\">" +
             htmlEscape(specValue(rng)) + "</a></p>\n";
        break;
      default:
        s += "<p><strong>" + std::string(label) + ":</strong> " + htmlEscape(specValue(rng)) +
             "</p>\n";
    }
  }
  if (rng.percent(30)) {
    s += "<p><strong>Description:</strong> Shipping prices and stock levels change daily; see "
         "the merchants below for current offers &amp; availability in your region.</p>\n";
  }
  return s + "</div>\n";
}

constexpr std::string_view kDetailStyle = R"(<style type="text/css">
.chartlist { list-style: none; margin: 0; padding: 0; }
.chartlist li { position: relative; display: block; border-bottom: 1px solid #eee; }
.chartlist li.selected { background: #fde8c8; }
.chartlist .index { position: absolute; top: 0; left: 0; height: 100%; background: #b8e4f5; }
.right-desc span { font-size: 44px; font-weight: bold; color: #f48a18; }
table.desc td, table.desc th { text-align: left; padding: 2px 8px; }
</style>
)";

std::string detailScript(Rng& rng) {
  std::string s = "<script type=\"text/javascript\">\n";
  s += "var chartData = [";
  const std::size_t n = rng.between(20, 80);
  for (std::size_t i = 0; i < n; ++i) {
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "[" + std::string.
    s += i ? ", [" : "[";
    s += num(rng.between(1, 6000));
    s += ", ";
    s += num(rng.between(100, 90000));
    s += ']';
  }
  s += "];\n";
  s += "function drawChart(el) {\n  var h = '';\n  for (var i = 0; i < chartData.length && i < 50; "
       "i++) {\n    h += '<div class=\"bar\" style=\"width:' + (chartData[i][1] / 900) + "
       "'%\">' + chartData[i][0] + '</div>';\n  }\n  if (el && h.length > 0) el.innerHTML = h;\n"
       "}\n";
  s += "</script>\n";
  return s;
}

std::string padding(Rng& rng) {
  switch (rng.below(4)) {
    case 0: {
      std::string s = "<div class=\"navbar\"><ul>\n";
      for (const auto item : {"Home"sv, "Software"sv, "Hardware"sv, "Benchmarks"sv, "Services"sv,
                              "Store"sv, "Support"sv, "Forums"sv, "About Us"sv}) {
        s += "  <li class=\"menuitem\"><a href=\"/" + formEscape(item) + ".htm\">" +
             std::string(item) + "</a></li>\n";
      }
      return s + "</ul></div>\n";
    }
    case 1:
      return cat({"<!-- ad slot ", num(rng.between(1, 40)), " --><div class=\"ad\" data-slot=\"",
                  num(rng.next() % 100000000), "\" style=\"min-height:90px\">&nbsp;</div>\n"});
    case 2:
      return "<p class=\"note\">PassMark&reg; Software has delved into the millions of benchmark "
             "results that PerformanceTest users have posted to its web site and produced a "
             "comprehensive range of charts — updated daily &amp; free to use.</p>\n";
    default:
      return "<div class=\"row\"><div class=\"col-md-6\"><div class=\"panel\"><div "
             "class=\"panel-heading\">Related</div><div class=\"panel-body\"><a href=\"/"
             "compare.php\">Compare</a> | <a href=\"/top.php\">Top 10</a></div></div></div></div>"
             "\n";
  }
}

struct Selected {
  Product p;
  std::string pk;  // the pk item, with chart items around it
  std::string rk;  // the chart that holds the rk item
  StatList stats;  // what the selected-product block must give
};

Selected makeSelected(Site site, Rng& rng) {
  Selected s;
  const std::string name = site == Site::cpu && rng.percent(50)   ? "AMD Ryzen 5 3600X"
                           : site == Site::gpu && rng.percent(50) ? "Radeon RX 6650 XT"
                                                                  : productName(site, rng);
  s.p = makeProduct(site, rng, rng.between(100, 9999), name);
  if (s.p.rank == s.p.score) ++s.p.rank;  // a rank equal to the score would read as the score
  const Product& p = s.p;
  const std::string score = withCommas(p.score);
  const std::size_t samples = rng.between(1, 90000);

  // The handler repeats the score (with or without commas and ".0") before the rank, or starts
  // with the rank; either way the third number is the sample count.
  std::string onclick;
  std::string rank;
  std::string samplesText;
  if (rng.percent(70)) {
    const std::string repeated = rng.percent(30) ? num(p.score) + ".0" : score;
    rank = withCommas(p.rank);
    samplesText = withCommas(samples);
    onclick = "showCompare('" + repeated + "', '" + rank + "', '" + samplesText + "')";
  } else {
    rank = num(p.rank);
    samplesText = num(samples);
    onclick = "showCompare(" + rank + ", " + num(rng.below(10)) + ", " + samplesText + ")";
  }

  s.stats = {{"Matched Product", p.name},
             {"PassMark Score", score},
             {"Value", p.value},
             {"Price", p.price},
             {"Rank", rank},
             {"Samples", samplesText}};

  const std::string href = productHref(site, rng, p);
  s.pk = "<div class=\"chart\"><ul class=\"chartlist\">\n";
  for (std::size_t i = rng.between(1, 4); i > 0; --i) s.pk += chartItem(site, rng, p.id);
  s.pk += "<li class=\"selected\" id=\"pk" + num(p.id) + "\"><a href=\"" + href + "\" onclick=\"" +
          onclick + "; return false;\"><span class=\"prdname\">" + htmlEscape(p.name) +
          "</span><div><span class=\"index pink\" style=\"width: 58%\">(58%)"
          "</span></div><span class=\"mark-neww\">" +
          score + "</span><span class=\"count\">" + p.value + "</span><span class=\"price-neww\">" +
          p.price + "</span></a></li>\n";
  for (std::size_t i = rng.between(1, 4); i > 0; --i) s.pk += chartItem(site, rng, p.id);
  s.pk += "</ul></div>\n";

  s.rk = "<div class=\"chart\"><ul class=\"chartlist\">\n";
  for (std::size_t i = rng.between(1, 3); i > 0; --i) s.rk += chartItem(site, rng, p.id);
  s.rk += "<li id=\"rk" + num(p.id) + "\"><a href=\"" + href + "\"><span class=\"prdname\">" +
          htmlEscape(p.name) + "</span><span class=\"count\">" + score + "</span></a></li>\n";
  for (std::size_t i = rng.between(1, 3); i > 0; --i) s.rk += chartItem(site, rng, p.id);
  s.rk += "</ul></div>\n";
  return s;
}

// The rating block: Average Mark headings with their rating divs, and the single-thread
// rating on CPU pages. Appends the figures they give to `stats`.
std::string ratings(Site site, Rng& rng, StatList& stats) {
  std::string s = "<div class=\"right-desc\">\n";
  auto block = [&](std::string_view heading, std::string_view rating, std::size_t value) {
    s += "<span class=\"mark-title\">" + std::string(heading) + "</span>\n";
    s += "<div class=\"rating-block\">\n<div class=\"rating-title\">" + std::string(rating) +
         "</div>\n<div class=\"rating-value\"> " + withCommas(value) + " </div>\n</div>\n";
    stats.push_back({std::string(heading), withCommas(value)});
  };
  if (site == Site::cpu) {
    block("Average CPU Mark", "Multithread Rating", rng.between(400, 130000));
    const std::size_t single = rng.between(300, 5000);
    s += "<div class=\"rating-block\">\n<div class=\"rating-title\">Single Thread Rating</div>\n"
         "<div class=\"rating-value\">" +
         withCommas(single) + "</div>\n</div>\n";
    stats.push_back({"Single Thread Rating", withCommas(single)});
  } else {
    block("Average G3D Mark", "3D Graphics Rating", rng.between(400, 40000));
    block("Average G2D Mark", "2D Graphics Rating", rng.between(100, 1500));
  }
  return s + "</div>\n";
}
}  // namespace

DetailPage detailPage(Site site, std::size_t bytes, std::uint64_t seed) {
  Rng rng(seed);
  DetailPage page;
  Selected sel = makeSelected(site, rng);
  page.leading = sel.stats;
  page.name = sel.p.name;

  std::string& out = page.html;
  out.reserve(bytes + 8192);
  const bool cpu = site == Site::cpu;
  const std::string escaped = htmlEscape(sel.p.name);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         escaped + (cpu ? " - PassMark CPU Mark" : " - Videocard Benchmarks") + "</title>\n";
  out += kDetailStyle;
  out += "<script type=\"text/javascript\">\n";
  if (rng.percent(80)) {
    const std::string_view prefix = cpu ? "cpu" : rng.percent(50) ? "gpu" : "videocard";
    const std::string id = rng.percent(30) ? "'" + num(sel.p.id) + "'" : num(sel.p.id);
    out += cat({"var ", prefix, "DetailsId = ", id, ";\n"});
  } else {
    out += std::string("var pageInfo = {\"") + (cpu ? "cpu" : "videocard") +
           "DetailsId\": " + num(sel.p.id) + ", \"lang\": \"en\"};\n";
  }
  out += "</script>\n";
  out += detailScript(rng);
  out += "</head>\n<body>\n";
  out += padding(rng);
  out += "<div class=\"product\">\n";
  if (rng.percent(30)) {
    out += "<h1 class=\"cpuname\">" + escaped + " <span class=\"h1-suffix\">" +
           (cpu ? "PassMark CPU Mark" : "Videocard Benchmarks") + "</span></h1>\n";
  } else {
    out += "<h1 class=\"cpuname\">" + escaped + "</h1>\n";
  }
  out += labelPairs(site, rng);
  out += ratings(site, rng, page.leading);
  out += specTable(site, rng);

  static constexpr std::string_view kFoot =
      "</div>\n<div id=\"footer\">Copyright &copy; 1998-2024 PassMark&reg; Software</div>\n"
      "</body>\n</html>\n";
  // The chart with the pk item and the one with the rk item stand at seeded places, anywhere
  // from the top of the bulk to its end.
  const std::size_t bulk = bytes > out.size() ? bytes - out.size() : 0;
  std::size_t pkAt = out.size() + rng.below(bulk + 1);
  std::size_t rkAt = out.size() + rng.below(bulk + 1);
  bool pkDone = false;
  bool rkDone = false;
  auto reserved = [&] {
    return kFoot.size() + (pkDone ? 0 : sel.pk.size()) + (rkDone ? 0 : sel.rk.size());
  };
  std::string block;
  for (;;) {
    if (!pkDone && out.size() >= pkAt) {
      out += sel.pk;
      pkDone = true;
      continue;
    }
    if (!rkDone && out.size() >= rkAt) {
      out += sel.rk;
      rkDone = true;
      continue;
    }
    block.clear();
    switch (rng.below(10)) {
      case 0:
      case 1:
        block = chartList(site, rng, sel.p.id, rng.between(8, 25));
        break;
      case 2:
        block = specTable(site, rng);
        break;
      case 3:
        block = testTable(site, rng);
        break;
      case 4:
        block = compareTable(site, rng, sel.p.id);
        break;
      case 5:
        block = priceHistory(rng);
        break;
      case 6:
        block = labelPairs(site, rng);
        break;
      case 7:
        block = rng.percent(50) ? detailScript(rng) : std::string(kDetailStyle);
        break;
      default:
        block = padding(rng);
    }
    if (out.size() + block.size() + reserved() > bytes) break;
    out += block;
  }
  if (!pkDone) out += sel.pk;
  if (!rkDone) out += sel.rk;
  padTo(out, bytes - std::min(bytes, kFoot.size()));
  out += kFoot;
  return page;
}

std::string randomDetailPage(std::uint64_t seed, std::size_t pieces) {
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
    switch (r.below(9)) {
      case 0:
        page += r.pick(names);
        break;
      case 1:
        page += r.pick(ids);
        break;
      case 2: {
        page += r.pick(itemOpen);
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

}  // namespace rigscout::pagegen
