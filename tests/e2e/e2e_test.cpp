// The real binary against the offline fake PassMark site, through an HTTPS proxy on loopback:
// every way a lookup can succeed or fail, checked on the report, the error line, the exit
// status and on the requests the site saw (which, in which order, over how many connections).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/args.h"
#include "harness.h"
#include "text/quote.h"

namespace rigscout::e2e {
namespace {

const std::string kCpu = std::string("https://") + kCpuHost;
const std::string kGpu = std::string("https://") + kGpuHost;

const std::string kCpuList = kCpu + "/cpu-list/all";
const std::string kGpuList = kGpu + "/gpu_list.php";
const std::string kCpuDetail = kCpu + "/cpu.php?cpu=AMD+Ryzen+7+5800X3D&id=4823";
const std::string kGpuDetail = kGpu + "/gpu.php?gpu=Radeon+RX+7600&id=4700";

// The figures of fixtures/cpu_detail_4823.html: the selected-product block first (its rk item's
// score is a repeat), then the average mark, the single-thread rating, the table rows (less the
// "Processor" header row) and the label pairs (less the repeated Socket and the price note).
const std::string kCpuDetailStats =
    "Matched Product:           AMD Ryzen 7 5800X3D\n"
    "PassMark Score:            28,150\n"
    "Value:                     99.08\n"
    "Price:                     $284.11\n"
    "Rank:                      211\n"
    "Samples:                   4,917\n"
    "Average CPU Mark:          28,150\n"
    "Single Thread Rating:      3,257\n"
    "Cores:                     8\n"
    "Threads:                   16\n"
    "Socket:                    AM4\n"
    "Clockspeed:                3.4 GHz\n"
    "Turbo Speed:               Up to 4.5 GHz\n"
    "Typical TDP:               105 W\n"
    "Class:                     Desktop\n"
    "CPU First Seen on Charts:  Q2 2022\n"
    "Other names:               AMD Ryzen 7 5800X3D 8-Core Processor\n";

// The list row of AMD Ryzen 5 3600X in fixtures/cpu_list.html.
const std::string kCpuRowReport =
    "PassMark CPU: AMD Ryzen 5 3600X\n"
    "URL: https://www.cpubenchmark.net/cpu.php?cpu=AMD+Ryzen+5+3600X&id=3481\n"
    "\n"
    "PassMark Score:  17,762\n"
    "Rank:            1,046\n"
    "Value:           73.98\n"
    "Price:           $240.10*\n";

const std::string kGpuRowReport =
    "PassMark GPU: Radeon RX 6650 XT\n"
    "URL: https://www.videocardbenchmark.net/video_lookup.php?gpu=Radeon+RX+6650+XT&id=4520\n"
    "\n"
    "PassMark Score:  20,183\n"
    "Rank:            75\n"
    "Value:           60.05\n"
    "Price:           $336.10\n";

// fixtures/gpu_detail_4700.html: the name comes from the title; the pk item has no score of its
// own, so the rk item's score follows Rank and Samples.
const std::string kGpuDetailReport =
    "PassMark GPU: AMD Radeon RX 7600\n"
    "URL: " +
    kGpuDetail +
    "\n"
    "\n"
    "Matched Product:              Radeon RX 7600\n"
    "Value:                        55.04\n"
    "Price:                        $269.99\n"
    "Rank:                         112\n"
    "Samples:                      3,118\n"
    "PassMark Score:               19,012\n"
    "Average G3D Mark:             19,012\n"
    "Average G2D Mark:             1,034\n"
    "Bus Interface:                PCIe 4.0 x8\n"
    "Max Memory Size:              8192 MB\n"
    "Core Clock(s):                1720 MHz\n"
    "Memory Clock(s):              2250 MHz\n"
    "DirectX:                      12\n"
    "OpenGL:                       4.6\n"
    "Max TDP:                      165 W\n"
    "Videocard Category:           Desktop\n"
    "Videocard First Benchmarked:  2023-05-25\n"
    "Other names:                  AMD Radeon RX 7600\n";

// n header fields of about a dozen bytes each, for a scenario's "headers".
std::string fields(int n) {
  std::string list;
  for (int i = 0; i < n; ++i) {
    list += (i == 0 ? "\"x-h-" : ", \"x-h-") + std::to_string(i) + "\": \"v\"";
  }
  return list;
}

// A scenario text that replaces the response for one address.
std::string route(const std::string& url, const std::string& response) {
  return R"({"routes": {")" + url + R"(": )" + response + "}}";
}

// The fake site's protocol switch, and the protocol the log then shows.
struct Proto {
  const char* flag;
  const char* logged;
};

void PrintTo(const Proto& p, std::ostream* os) { *os << p.flag; }

class OverProtocol : public testing::TestWithParam<Proto> {
 protected:
  SiteOptions options(std::string overrides = "") const {
    SiteOptions o;
    o.proto = GetParam().flag;
    o.overrides = std::move(overrides);
    return o;
  }

  void expectProtocol(const SiteLog& log) const {
    for (const auto& r : log.requests) EXPECT_EQ(r.proto, GetParam().logged) << r.target;
  }
};

INSTANTIATE_TEST_SUITE_P(E2E, OverProtocol,
                         testing::Values(Proto{"h2", "h2"}, Proto{"http1.1", "http/1.1"}),
                         [](const auto& info) {
                           return std::string(info.param.flag) == "h2" ? "h2" : "http1_1";
                         });

TEST_P(OverProtocol, SucceedsEachWay) {
  struct Way {
    const char* name;
    std::vector<std::string> args;
    std::string overrides;
    std::string report;
    std::vector<std::string> urls;
  };
  const std::vector<Way> ways = {
      {"cpu direct page: one fetch",
       {"--cpu", "AMD Ryzen 7 5800X3D"},
       "",
       "PassMark CPU: AMD Ryzen 7 5800X3D\n"
       "URL: " +
           kCpu + "/cpu.php?cpu=AMD+Ryzen+7+5800X3D\n\n" + kCpuDetailStats,
       {kCpu + "/cpu.php?cpu=AMD+Ryzen+7+5800X3D"}},
      {"cpu list row: direct page missing, figures from the (gzipped) list",
       {"--cpu", "Ryzen 3600x"},
       "",
       kCpuRowReport,
       {kCpu + "/cpu.php?cpu=Ryzen+3600x", kCpuList}},
      {"cpu detail page: list row without figures",
       {"--cpu", "Ryzen 7 5800X3D"},
       "",
       "PassMark CPU: AMD Ryzen 7 5800X3D\nURL: " + kCpuDetail + "\n\n" + kCpuDetailStats,
       {kCpu + "/cpu.php?cpu=Ryzen+7+5800X3D", kCpuList, kCpuDetail}},
      {"cpu list with a large head: 4,000 fields and one of 100 KB",
       {"--cpu", "Ryzen 3600x"},
       route(kCpuList, R"({"file": "cpu_list.html", "headers": {"x-big": ")" +
                           std::string(100'000, 'a') + "\", " + fields(4000) + "}}"),
       kCpuRowReport,
       {kCpu + "/cpu.php?cpu=Ryzen+3600x", kCpuList}},
      {"gpu list row: relative video_lookup.php link",
       {"--gpu", "Radeon RX 6650 XT"},
       "",
       kGpuRowReport,
       {kGpuList}},
      {"gpu detail page: the exact name wins over an earlier partial match",
       {"--gpu", "Radeon RX 7600"},
       "",
       kGpuDetailReport,
       {kGpuList, kGpuDetail}},
      {"gpu detail page without a name: the candidate's name",
       {"--gpu", "Radeon RX 7600"},
       route(
           kGpuDetail,
           R"({"body": "<div><span>Average G3D Mark</span><div>3D Rating</div><div>19,012</div></div>"})"),
       "PassMark GPU: Radeon RX 7600\nURL: " + kGpuDetail + "\n\nAverage G3D Mark:  19,012\n",
       {kGpuList, kGpuDetail}},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    FakeSite site(options(way.overrides));
    RunResult run = runRigscout(way.args, site.env());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, way.report);
    EXPECT_EQ(run.status, 0);
    SiteLog log = site.log();
    EXPECT_EQ(log.urls(), way.urls);
    expectProtocol(log);
    EXPECT_EQ(log.tunnels.size(), 1u) << "every fetch of a run reuses one TLS connection";
    EXPECT_EQ(log.connectionsUsed(), 1u);
    EXPECT_TRUE(log.refused.empty());
  }
}

TEST_P(OverProtocol, DirectPageFailuresAreSilent) {
  const std::string direct = kCpu + "/cpu.php?cpu=Ryzen+3600x";
  struct Case {
    const char* name;
    std::string response;  // empty: the site's 404 page
    bool sameConnection;
  };
  const std::vector<Case> cases = {
      {"not found", "", true},
      {"server error with a usable page",
       R"({"status": 500, "body": "<h1>AMD Ryzen 5 3600X</h1><table><tr><td>Cores</td><td>6</td></tr></table>"})",
       true},
      {"anti-bot page with status 200", R"({"file": "challenge.html"})", true},
      {"name without figures", R"({"file": "cpu_not_found.html"})", true},
      {"figures without a name", R"({"body": "<table><tr><td>Cores</td><td>6</td></tr></table>"})",
       true},
      // HTTP/1.1 loses the connection, HTTP/2 only the stream.
      {"request dropped", R"({"abort": true})", false},
      // libcurl would send it again on fresh connections, five times over.
      {"stream refused (HTTP/2 REFUSED_STREAM)", R"({"reset": 7})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSite site(options(c.response.empty() ? "" : route(direct, c.response)));
    RunResult run = runRigscout({"--cpu", "Ryzen 3600x"}, site.env());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kCpuRowReport);
    EXPECT_EQ(run.status, 0);
    SiteLog log = site.log();
    EXPECT_EQ(log.urls(), (std::vector<std::string>{direct, kCpuList}));
    expectProtocol(log);
    if (c.sameConnection) {
      EXPECT_EQ(log.connectionsUsed(), 1u);
    }
  }
}

TEST_P(OverProtocol, ReportsLookupErrors) {
  const std::string antiBot =
      " returned an anti-bot/challenge page; try again later or from a network/browser session "
      "the site accepts\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string overrides;
    std::string err;
    std::string errHttp1;  // when HTTP/1.1 shows the server's own status phrase or cause
    std::vector<std::string> urls;
    std::vector<std::string> urlsHttp1 = {};  // when HTTP/1.1 sends a request once more
  };
  // 100,000 header fields of about a dozen bytes each.
  const std::string manyHeaders = fields(100'000);
  // 110,000 bytes that compress poorly: over nghttp2's 64 KiB for one header field even so.
  std::string noise;
  for (std::uint32_t i = 0, x = 1; i < 110'000; ++i) {
    x = x * 1103515245U + 12345U;
    noise += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"[(x >> 16) & 63];
  }
  const std::string tooLarge = "response header too large: ";
  // Six fields of 50,000 bytes: 300 KB in all.
  std::string bigHead;
  for (int i = 0; i < 6; ++i) {
    bigHead += (i == 0 ? "\"x-big-" : ", \"x-big-") + std::to_string(i) + "\": \"" +
               std::string(50'000, 'a') + "\"";
  }
  const std::vector<Case> cases = {
      {"cpu list without candidates",
       {"--cpu", "Ryzen 3600x"},
       route(kCpuList, R"({"file": "list_without_rows.html"})"),
       "rigscout: no PassMark cpu match found for \"Ryzen 3600x\"\n",
       "",
       {kCpu + "/cpu.php?cpu=Ryzen+3600x", kCpuList}},
      {"gpu list without candidates, query with quotes and a backslash",
       {"--gpu", R"(RX "6650" \ XT)"},
       route(kGpuList, R"({"file": "list_without_rows.html"})"),
       R"(rigscout: no PassMark gpu match found for "RX \"6650\" \\ XT")"
       "\n",
       "",
       {kGpuList}},
      {"cpu detail page without figures",
       {"--cpu", "Ryzen 7 5800X3D"},
       route(kCpuDetail, R"({"file": "detail_without_stats.html"})"),
       "rigscout: PassMark page was fetched but no benchmark stats could be parsed: " + kCpuDetail +
           "\n",
       "",
       {kCpu + "/cpu.php?cpu=Ryzen+7+5800X3D", kCpuList, kCpuDetail}},
      {"gpu detail page without figures",
       {"--gpu", "Radeon RX 7600"},
       route(kGpuDetail, R"({"file": "detail_without_stats.html"})"),
       "rigscout: PassMark page was fetched but no benchmark stats could be parsed: " + kGpuDetail +
           "\n",
       "",
       {kGpuList, kGpuDetail}},
      {"cpu list answered with 503",
       {"--cpu", "Ryzen 3600x"},
       route(kCpuList,
             R"({"status": 503, "reason": "Service Temporarily Unavailable", "body": "busy"})"),
       "rigscout: " + kCpuList + " returned 503 Service Unavailable\n",
       "rigscout: " + kCpuList + " returned 503 Service Temporarily Unavailable\n",
       {kCpu + "/cpu.php?cpu=Ryzen+3600x", kCpuList}},
      {"cpu list answered with 403 and a challenge page: the status wins",
       {"--cpu", "Ryzen 3600x"},
       route(kCpuList, R"({"status": 403, "file": "challenge.html"})"),
       "rigscout: " + kCpuList + " returned 403 Forbidden\n",
       "",
       {kCpu + "/cpu.php?cpu=Ryzen+3600x", kCpuList}},
      {"gpu list is an anti-bot page",
       {"--gpu", "Radeon RX 6650 XT"},
       route(kGpuList, R"({"file": "challenge.html"})"),
       "rigscout: " + kGpuList + antiBot,
       "",
       {kGpuList}},
      {"gpu detail page answered with 404",
       {"--gpu", "Radeon RX 7600"},
       route(kGpuDetail, R"({"status": 404, "file": "not_found.html"})"),
       "rigscout: " + kGpuDetail + " returned 404 Not Found\n",
       "",
       {kGpuList, kGpuDetail}},
      // On the connection the list came over. HTTP/1.1 loses the connection before any answer,
      // so the request goes out once more on a fresh one; an HTTP/2 stream reset with
      // INTERNAL_ERROR may have been processed.
      {"gpu detail request dropped",
       {"--gpu", "Radeon RX 7600"},
       route(kGpuDetail, R"({"abort": true})"),
       "rigscout: Get \"" + kGpuDetail +
           "\": HTTP/2 stream 3 was reset by the server before the response ended: "
           "INTERNAL_ERROR (err 2)\n",
       "rigscout: Get \"" + kGpuDetail + "\": Empty reply from server\n",
       {kGpuList, kGpuDetail},
       {kGpuList, kGpuDetail, kGpuDetail}},
      // Sent once more on a fresh connection, where it is refused again: the stream refused
      // there is not sent a third time.
      {"gpu detail stream refused each time",
       {"--gpu", "Radeon RX 7600"},
       route(kGpuDetail, R"({"reset": 7})"),
       "rigscout: Get \"" + kGpuDetail +
           "\": HTTP/2 stream 1 was reset by the server before the response ended: "
           "REFUSED_STREAM (err 7)\n",
       "rigscout: Get \"" + kGpuDetail + "\": Empty reply from server\n",
       {kGpuList, kGpuDetail, kGpuDetail}},
      {"cpu list with a head of 300 KB",
       {"--cpu", "Ryzen 3600x"},
       route(kCpuList, R"({"file": "cpu_list.html", "headers": {)" + bigHead + "}}"),
       // nghttp2 takes a header block in at most 9 frames of 16 KiB.
       "rigscout: Get \"" + kCpuList + "\": " + tooLarge +
           "an HTTP/2 header block in more than 9 frames\n",
       "rigscout: Get \"" + kCpuList + "\": " + tooLarge + "more than 262144 bytes\n",
       {kCpu + "/cpu.php?cpu=Ryzen+3600x", kCpuList}},
      {"cpu list with a header line of 110 KB that compresses poorly",
       {"--cpu", "Ryzen 3600x"},
       route(kCpuList, R"({"file": "cpu_list.html", "headers": {"x-big": ")" + noise + R"("}})"),
       "rigscout: Get \"" + kCpuList +
           "\": response header too large or malformed: HTTP/2 header compression error (header "
           "fields over 65536 bytes are refused)\n",
       "rigscout: Get \"" + kCpuList + "\": " + tooLarge + "a header line of 100 KiB or more\n",
       {kCpu + "/cpu.php?cpu=Ryzen+3600x", kCpuList}},
      {"cpu list with 100,000 header lines",
       {"--cpu", "Ryzen 3600x"},
       route(kCpuList, R"({"file": "cpu_list.html", "headers": {)" + manyHeaders + "}}"),
       "rigscout: Get \"" + kCpuList + "\": " + tooLarge + "more than 5000 fields\n",
       "",
       {kCpu + "/cpu.php?cpu=Ryzen+3600x", kCpuList}},
  };
  const bool http1 = std::string(GetParam().flag) == "http1.1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSite site(options(c.overrides));
    RunResult run = runRigscout(c.args, site.env());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, http1 && !c.errHttp1.empty() ? c.errHttp1 : c.err);
    EXPECT_EQ(run.status, 1);
    SiteLog log = site.log();
    const auto& urls = http1 && !c.urlsHttp1.empty() ? c.urlsHttp1 : c.urls;
    EXPECT_EQ(log.urls(), urls) << "each request once, or once more on a fresh connection";
    EXPECT_EQ(log.tunnels.size(),
              1 + urls.size() - std::set<std::string>(urls.begin(), urls.end()).size())
        << "a connection opened for each request sent once more";
    expectProtocol(log);
  }
}

TEST_P(OverProtocol, RequestsTheServerDidNotProcessGoOutOnceMore) {
  // The detail request goes out on the connection the list came over; the server gives it up
  // unanswered once, and answers it on a fresh connection.
  // (Over HTTP/1.1 each of these closes the connection without an answer.)
  struct Case {
    const char* name;
    std::string response;
    bool http1Only;
  };
  const std::vector<Case> cases = {
      // Over HTTP/2 a stream reset with INTERNAL_ERROR, which the server may have processed.
      {"dropped once", R"({"file": "gpu_detail_4700.html", "abort": true, "once": true})", true},
      {"stream refused once (REFUSED_STREAM)",
       R"({"file": "gpu_detail_4700.html", "reset": 7, "once": true})", false},
      {"beyond a GOAWAY's last stream once",
       R"({"file": "gpu_detail_4700.html", "goaway": true, "once": true})", false},
  };
  const bool http1 = std::string(GetParam().flag) == "http1.1";
  for (const auto& c : cases) {
    if (c.http1Only && !http1) continue;
    SCOPED_TRACE(c.name);
    FakeSite site(options(route(kGpuDetail, c.response)));
    RunResult run = runRigscout({"--gpu", "Radeon RX 7600"}, site.env());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kGpuDetailReport);
    EXPECT_EQ(run.status, 0);
    SiteLog log = site.log();
    EXPECT_EQ(log.urls(), (std::vector<std::string>{kGpuList, kGpuDetail, kGpuDetail}));
    EXPECT_EQ(log.tunnels.size(), 2u);
    expectProtocol(log);
  }
}

TEST(E2E, Http2FloodOfFramesToAcknowledgeIsOneClearLine) {
  // A burst of frames that each ask for an acknowledgement, before the list. nghttp2 ends a
  // session with more than 1,000 acknowledgements waiting to be sent, which a burst of SETTINGS
  // frames reaches on libcurl 7 and 8 alike; PING acknowledgements go out as they are read.
  const struct {
    const char* frames;
    bool refused;
  } cases[] = {
      {R"("pings": 10000)", false},
      {R"("settings": 500)", false},
      {R"("settings": 2000)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    SiteOptions o;
    o.overrides = route(kGpuList, std::string(R"({"file": "gpu_list.html", )") + c.frames + "}");
    FakeSite site(o);
    RunResult run = runRigscout({"--gpu", "Radeon RX 6650 XT"}, site.env());
    if (c.refused) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "rigscout: Get \"" + kGpuList +
                             "\": HTTP/2 flood: the server sent more PING or SETTINGS frames "
                             "than the connection acknowledges\n");
      EXPECT_EQ(run.status, 1);
    } else {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, kGpuRowReport);
      EXPECT_EQ(run.status, 0);
    }
    SiteLog log = site.log();
    EXPECT_EQ(log.urls(), (std::vector<std::string>{kGpuList})) << "never sent again";
    EXPECT_EQ(log.tunnels.size(), 1u);
  }
}

TEST(E2E, Http2StreamResetBeforeTheEndOfTheBodyIsAReadFailure) {
  // The first 900 bytes of the GPU list hold only the row of another product.
  struct Case {
    std::string response;
    std::string err;
  };
  const std::string cut =
      "rigscout: HTTP/2 stream 1 was reset by the server before the response ended: ";
  const std::vector<Case> cases = {
      {R"({"file": "gpu_list.html", "length": false, "reset": 0, "after": 900})",
       cut + "NO_ERROR (err 0)\n"},
      {R"({"file": "gpu_list.html", "reset": 0, "after": 900})", cut + "NO_ERROR (err 0)\n"},
      {R"({"file": "gpu_list.html", "length": false, "reset": 0, "after": 0})",
       cut + "NO_ERROR (err 0)\n"},
      {R"({"file": "gpu_list.html", "length": false, "reset": 8, "after": 900})",
       cut + "CANCEL (err 8)\n"},
      {R"({"file": "gpu_list.html", "length": false, "reset": 2, "after": 900})",
       cut + "INTERNAL_ERROR (err 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    SiteOptions o;
    o.overrides = route(kGpuList, c.response);
    FakeSite site(o);
    RunResult run = runRigscout({"--gpu", "Radeon RX 6650 XT"}, site.env());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(site.log().urls(), std::vector<std::string>{kGpuList});
  }
  // A stream reset after a body of its full announced length has lost nothing.
  SiteOptions whole;
  whole.overrides = route(kGpuList, R"({"file": "gpu_list.html", "reset": 0, "after": 100000})");
  FakeSite site(whole);
  RunResult run = runRigscout({"--gpu", "Radeon RX 6650 XT"}, site.env());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// A list page of the sites' shape, one row with figures per name, in the order given. Single
// quotes only, so that the page sits in a scenario's JSON string as it is.
std::string listPage(const std::string& kind, const std::vector<std::string>& names) {
  std::string rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string param;
    for (const char c : names[i]) param += c == ' ' ? '+' : c;
    const std::string id = std::to_string(100 + i);
    rows += "<tr id='" + kind + id + "'><td><a href='/" + kind + ".php?" + kind + "=" + param +
            "&amp;id=" + id + "'>" + names[i] + "</a></td><td>1" + id +
            "</td><td>7</td><td>1.50</td><td>$99.00</td></tr>";
  }
  return "<html><body><table id='cputable'><tbody>" + rows + "</tbody></table></body></html>";
}

TEST(E2E, ReportsTheClosestProductOrNoMatch) {
  struct Case {
    std::string kind;
    std::string query;
    std::vector<std::string> names;  // empty: the site's own list
    std::string want;                // empty: no match
  };
  const std::vector<Case> cases = {
      {"cpu", "Ryzen 5 3600", {"AMD Ryzen 5 3600X", "AMD Ryzen 5 3600"}, "AMD Ryzen 5 3600"},
      {"cpu", "Ryzen 5 3600", {"AMD Ryzen 5 3600", "AMD Ryzen 5 3600X"}, "AMD Ryzen 5 3600"},
      {"gpu", "RTX 3080", {"GeForce RTX 3080 Ti", "GeForce RTX 3080"}, "GeForce RTX 3080"},
      {"cpu", "Ryzen 3600x", {"AMD Ryzen 5 3600XT", "AMD Ryzen 5 3600X"}, "AMD Ryzen 5 3600X"},
      {"cpu", "Ryzen 7", {"AMD Ryzen 7 5800X", "AMD Ryzen 7 5700X"}, "AMD Ryzen 7 5800X"},
      {"gpu", "Quux", {}, ""},
      {"cpu", "...", {}, ""},
      {"cpu", "false", {}, ""},
      {"cpu", "\xE2\x80\x8B", {}, ""},  // ZERO WIDTH SPACE: not white space, no token either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.query);
    const bool cpu = c.kind == "cpu";
    const std::string& list = cpu ? kCpuList : kGpuList;
    SiteOptions o;
    if (!c.names.empty()) {
      o.overrides = route(list, R"({"body": ")" + listPage(c.kind, c.names) + R"("})");
    }
    FakeSite site(o);
    RunResult run = runRigscout({"--" + c.kind, c.query}, site.env());
    std::vector<std::string> urls = site.log().urls();
    if (cpu) {
      ASSERT_FALSE(urls.empty());
      EXPECT_EQ(urls.front().rfind(kCpu + "/cpu.php?cpu=", 0), 0u) << urls.front();
      urls.erase(urls.begin());
    }
    EXPECT_EQ(urls, std::vector<std::string>{list}) << "no detail page is fetched";
    if (c.want.empty()) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "rigscout: no PassMark " + c.kind + " match found for " +
                             text::quote(c.query) + "\n");
      EXPECT_EQ(run.status, 1);
    } else {
      const std::string head = std::string("PassMark ") + (cpu ? "CPU" : "GPU") + ": " + c.want;
      EXPECT_EQ(run.out.substr(0, run.out.find('\n')), head) << run.out;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.status, 0);
    }
  }
}

TEST(E2E, DirectURLEscapesTheQuery) {
  struct Case {
    std::string query;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"Intel Core i7-8700K @ 3.70GHz", "/cpu.php?cpu=Intel+Core+i7-8700K+%40+3.70GHz"},
      {"A10+ 7850K/B", "/cpu.php?cpu=A10%2B+7850K%2FB"},
      {"Ryzen\u2122 5 ~x_y.z-1", "/cpu.php?cpu=Ryzen%E2%84%A2+5+~x_y.z-1"},
      {" \tRyzen 3600x \n", "/cpu.php?cpu=Ryzen+3600x"},
      // Over 64 KiB, nghttp2's own limit for a request header block.
      {"Ryzen 3600x " + std::string(70'000, 'x'),
       "/cpu.php?cpu=Ryzen+3600x+" + std::string(70'000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 40));
    FakeSite site;
    RunResult run = runRigscout({"--cpu", c.query}, site.env());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    SiteLog log = site.log();
    ASSERT_GE(log.requests.size(), 2u);
    EXPECT_EQ(log.requests[0].host, kCpuHost);
    EXPECT_EQ(log.requests[0].target, c.target);
    EXPECT_EQ(log.requests[1].target, "/cpu-list/all");
    EXPECT_EQ(log.tunnels.size(), 1u);
  }
}

TEST(E2E, ArgumentErrorsMakeNoRequest) {
  FakeSite site;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "expected exactly one CPU or GPU search query"},
      {{"--cpu", "--gpu", "Ryzen 3600x"}, "choose only one target: --cpu or --gpu"},
      {{"Ryzen 3600x"}, "missing target: use --cpu or --gpu"},
      {{"--cpu", "   "}, "query cannot be empty"},
      {{"--cpu=yes", "Ryzen 3600x"}, R"(invalid boolean value "yes" for -cpu: parse error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult run = runRigscout(c.args, site.env());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, cli::usageText() + "rigscout: " + c.message + "\n");
    EXPECT_EQ(run.status, 1);
  }
  RunResult help = runRigscout({"--help", "--cpu", "a", "b"}, site.env());
  EXPECT_EQ(help.out, cli::usageText());
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);

  EXPECT_TRUE(site.log().empty()) << "nothing may reach the network before the query is valid";
}

// The streams as daemons, scripts and runtimes leave them, for a report and for a lookup error:
// the lookup runs, the status is the run's own, the output goes where it can, and nothing the
// program prints reaches the network (the site keeps every byte it is sent).
TEST(E2E, StreamsAsCallersLeaveThem) {
  using testsupport::Stream;
  using testsupport::Streams;
  SiteOptions o;
  o.overrides = route(kGpuList, R"({"file": "list_without_rows.html"})");
  o.record = true;
  FakeSite site(o);
  const std::vector<std::string> report = {"--cpu", "Ryzen 3600x"};
  const std::vector<std::string> failing = {"--gpu", "Radeon RX 6650 XT"};
  const std::string errorLine = "rigscout: no PassMark gpu match found for \"Radeon RX 6650 XT\"\n";
  const Streams closed = {Stream::Closed, Stream::Closed, Stream::Closed};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Streams streams;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"report into a pipe without a reader", report, {.out = Stream::ReaderGone}, 0, "", ""},
      {"error into a pipe without a reader", failing, {.err = Stream::ReaderGone}, 1, "", ""},
      {"report into a full non-blocking pipe",
       report,
       {.out = Stream::FullNonBlocking},
       0,
       kCpuRowReport,
       ""},
      {"error into a full non-blocking pipe",
       failing,
       {.err = Stream::FullNonBlocking},
       1,
       "",
       errorLine},
      {"report with descriptors 0 to 2 closed", report, closed, 0, "", ""},
      {"error with descriptors 0 to 2 closed", failing, closed, 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = site.log().requests.size();
    RunResult run = runRigscout(c.args, site.env(), 60, c.streams);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(site.log().requests.size() - before, c.args == report ? 2u : 1u);
  }
  const std::string received = site.received();
  EXPECT_FALSE(received.empty());
  EXPECT_EQ(received.find("PassMark CPU"), std::string::npos) << "the report reached the network";
  EXPECT_EQ(received.find("rigscout:"), std::string::npos) << "the error line reached the network";
}

// A run watched while the site holds back its only response: the program's /proc/PID/status
// at that moment, then what it printed (standard output and error together) and its status.
struct WatchedRun {
  std::string procStatus;
  std::string output;
  int status = -1;
};

WatchedRun runWatched(const std::vector<std::string>& prefix) {
  SiteOptions o;
  o.overrides = route(kGpuList, R"({"file": "gpu_list.html", "delay": 1})");
  FakeSite site(o);
  TempDir dir;
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {RIGSCOUT_BINARY, "--gpu", "Radeon RX 6650 XT"});
  testsupport::Background program(
      argv, {.env = site.env(), .output = testsupport::Output::ToFile, .file = dir.file("out")});
  WatchedRun w;
  for (int i = 0; i < 1000 && site.log().requests.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  w.procStatus = testsupport::readFile("/proc/" + std::to_string(program.pid()) + "/status");
  w.status = program.wait();
  w.output = testsupport::readFile(dir.file("out"));
  return w;
}

// The line "Key:\tvalue" of a /proc status text, or "" when it has none.
std::string statusLine(const std::string& status, const std::string& key) {
  std::istringstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return line;
  }
  return "";
}

// The sandbox is in force while the lookup runs (a filter of our own, no_new_privs), and the
// report into a file opened before it is whole.
TEST(E2E, SandboxIsInForceWhileALookupWaits) {
#if !RIGSCOUT_SANDBOX
  GTEST_SKIP() << "built with the sandbox off (RIGSCOUT_SANDBOX=OFF)";
#endif
  const WatchedRun w = runWatched({});
  EXPECT_EQ(statusLine(w.procStatus, "Seccomp"), "Seccomp:\t2") << w.procStatus;
  EXPECT_EQ(statusLine(w.procStatus, "NoNewPrivs"), "NoNewPrivs:\t1");
  EXPECT_EQ(statusLine(w.procStatus, "Seccomp_filters"), "Seccomp_filters:\t1");
  EXPECT_EQ(w.output, kGpuRowReport);
  EXPECT_EQ(w.status, 0);
}

// Where the kernel lacks Landlock and seccomp filters (ENOSYS) or a container refuses them
// (EPERM), the run is byte for byte the run with the sandbox, and prints nothing of it.
TEST(E2E, WithoutSandboxSupportTheRunIsTheSame) {
  SiteOptions o;
  o.overrides = route(kCpuList, R"({"file": "list_without_rows.html"})");
  FakeSite site(o);
  struct Way {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Way> ways = {
      {"report", {"--gpu", "Radeon RX 7600"}},
      {"lookup error", {"--cpu", "Ryzen 3600x"}},
      {"usage error", {"--cpu"}},
      {"help", {"--help"}},
  };
  for (const char* refusal : {"ENOSYS", "EPERM"}) {
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(refusal) + ", " + way.name);
      const RunResult normal = runRigscout(way.args, site.env());
      std::vector<std::string> argv = {RIGSCOUT_REFUSE_SANDBOX, refusal, RIGSCOUT_BINARY};
      argv.insert(argv.end(), way.args.begin(), way.args.end());
      const RunResult refused = testsupport::run(argv, site.env());
      EXPECT_EQ(refused.out, normal.out);
      EXPECT_EQ(refused.err, normal.err);
      EXPECT_EQ(refused.status, normal.status);
    }
  }
  // The helper does refuse: the program's own filter is missing beside the helper's.
  const WatchedRun w = runWatched({RIGSCOUT_REFUSE_SANDBOX, "ENOSYS"});
  EXPECT_EQ(statusLine(w.procStatus, "Seccomp_filters"), "Seccomp_filters:\t1") << w.procStatus;
  EXPECT_EQ(w.output, kGpuRowReport);
  EXPECT_EQ(w.status, 0);
}

TEST(E2E, VariablesTheLibrariesReadHaveNoEffect) {
  struct Case {
    const char* name;
    std::vector<std::string> env;  // added to the site's; {} stands for a scratch folder
    bool ownVariables = false;     // https_proxy and SSL_CERT_DIR in place of the site's pair
  };
  const std::vector<Case> cases = {
      {"SSLKEYLOGFILE: no TLS secrets are written", {"SSLKEYLOGFILE={}/keys.log"}},
      {"OPENSSL_CONF: a configuration file named there changes no TLS setting",
       {"OPENSSL_CONF={}/openssl.cnf"}},
      // The program's own variables still count once the others are gone; the site's CA file
      // in that folder has no hashed name.
      {"https_proxy and SSL_CERT_DIR", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSite site;
    TempDir scratch;
    // Every handshake fails under this configuration when it is in force.
    std::ofstream(scratch.file("openssl.cnf"))
        << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
           "[tls]\nCipherString = DEFAULT@SECLEVEL=5\n";
    std::vector<std::string> env = site.env();
    if (c.ownVariables) {
      const std::string ca = site.caFile();
      env[0] = "https_proxy=" + site.proxyURL();
      env[1] = "SSL_CERT_DIR=" + ca.substr(0, ca.rfind('/'));
    }
    for (std::string entry : c.env) {
      entry.replace(entry.find("{}"), 2, scratch.path());
      env.push_back(entry);
    }
    RunResult run = runRigscout({"--gpu", "Radeon RX 6650 XT"}, env);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kGpuRowReport);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(std::filesystem::exists(scratch.file("keys.log")));
  }
}

// A name /etc/hosts gives to IPv4 loopback only, and that the C library looks up there first
// (nsswitch.conf's hosts line starts with "files"), else "": a proxy named so is found through
// the resolver's files, and the lookup of the name never reaches a name server. "localhost" is
// not one: libcurl answers it itself.
std::string loopbackNameFromHostsFile() {
  std::ifstream nss("/etc/nsswitch.conf");
  bool filesFirst = false;
  for (std::string line; std::getline(nss, line);) {
    std::istringstream words(line);
    std::string key;
    std::string first;
    if (words >> key >> first && key == "hosts:") filesFirst = first == "files";
  }
  if (!filesFirst) return {};
  std::vector<std::pair<std::string, bool>> names;  // name, every address of it loopback
  std::ifstream hosts("/etc/hosts");
  for (std::string line; std::getline(hosts, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string address;
    if (!(words >> address)) continue;
    const bool loopback = address.rfind("127.", 0) == 0;
    for (std::string name; words >> name;) {
      auto it =
          std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == name; });
      if (it == names.end()) {
        names.emplace_back(name, loopback);
      } else {
        it->second = it->second && loopback;
      }
    }
  }
  for (const auto& [name, loopback] : names) {
    const bool curlsOwn =
        name == "localhost" || name.ends_with(".localhost") || name == "localhost.localdomain";
    if (loopback && !curlsOwn) return name;
  }
  return {};
}

// Under the sandbox, which leaves only the trust store readable of the user's files, the store
// is read wherever the environment puts it: a bundle under the home folder, a folder under
// /tmp with no SSL_CERT_FILE, links to certificates in folders nothing else names; and a proxy
// named by host name is found through the resolver's own files.
TEST(E2E, ReadsTheTrustStoreAndTheResolversFilesUnderTheSandbox) {
  FakeSite site;
  const std::string ca = site.caFile();
  // A folder under the home folder when this machine lets one be made there.
  std::unique_ptr<TempDir> home;
  try {
    const char* h = std::getenv("HOME");
    home = std::make_unique<TempDir>(h != nullptr && *h != '\0' ? h : "/nonexistent");
  } catch (const std::exception&) {
    home = std::make_unique<TempDir>();
    std::cout << "(no folder can be made in HOME: a temporary folder stands in)\n";
  }
  std::filesystem::create_directories(home->file(".local/share/ca"));
  std::filesystem::copy_file(ca, home->file(".local/share/ca/bundle.pem"));
  TempDir tmp("/tmp");
  std::filesystem::create_directory(tmp.file("certs"));
  std::filesystem::copy_file(ca, tmp.file("certs/site.pem"));
  TempDir links;  // each a link to the CA in the site's own folder
  std::filesystem::create_directory(links.file("certs"));
  std::filesystem::create_symlink(ca, links.file("certs/site.pem"));
  std::filesystem::create_symlink(ca, links.file("bundle.pem"));
  TempDir relative;  // a link by a relative name into a folder of certificates only
  std::filesystem::create_directory(relative.file("certs"));
  std::filesystem::create_directory(relative.file("store"));
  std::filesystem::copy_file(ca, relative.file("store/site.pem"));
  std::filesystem::create_symlink("../store/site.pem", relative.file("certs/site.pem"));

  const std::string proxy = "HTTPS_PROXY=" + site.proxyURL();
  struct Case {
    const char* name;
    std::vector<std::string> env;  // besides the sanitizer settings
  };
  std::vector<Case> cases = {
      {"SSL_CERT_FILE under the home folder",
       {proxy, "SSL_CERT_FILE=" + home->file(".local/share/ca/bundle.pem")}},
      {"only SSL_CERT_DIR, under /tmp", {proxy, "SSL_CERT_DIR=" + tmp.file("certs")}},
      {"SSL_CERT_DIR after a missing folder, its certificate a link",
       {proxy, "SSL_CERT_DIR=/nonexistent/rigscout:" + links.file("certs")}},
      {"SSL_CERT_FILE a link", {proxy, "SSL_CERT_FILE=" + links.file("bundle.pem")}},
      {"SSL_CERT_DIR's certificate a relative link into a folder of certificates",
       {proxy, "SSL_CERT_DIR=" + relative.file("certs")}},
  };
  if (const std::string host = loopbackNameFromHostsFile(); !host.empty()) {
    cases.push_back({"a proxy named by host name",
                     {"HTTPS_PROXY=http://" + host + ":" + std::to_string(site.port()),
                      "SSL_CERT_FILE=" + ca}});
  } else {
    std::cout << "[  SKIPPED ] a proxy named by host name: /etc/hosts names no loopback host\n";
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> siteEnv = site.env();
    c.env.insert(c.env.end(), siteEnv.begin() + 2, siteEnv.end());
    const RunResult run = runRigscout({"--gpu", "Radeon RX 6650 XT"}, c.env);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kGpuRowReport);
    EXPECT_EQ(run.status, 0);
  }
}

TEST(E2E, RefusesSitesItCannotVerify) {
  struct Case {
    const char* name;
    std::string certNames;  // the names in the site's certificate
    bool foreignCA;         // trust another CA than the one that signed it
  };
  const std::vector<Case> cases = {
      {"certificate from an untrusted CA", "", true},
      {"certificate for another host", "www.example.test", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SiteOptions o;
    o.certNames = c.certNames;
    FakeSite site(o);
    TempDir other;
    std::vector<std::string> env = site.env();
    if (c.foreignCA) env[1] = "SSL_CERT_FILE=" + makeForeignCA(other.path());
    RunResult run = runRigscout({"--gpu", "Radeon RX 6650 XT"}, env);
    EXPECT_EQ(run.out, "");
    const std::string prefix = "rigscout: Get \"" + kGpuList + "\": ";
    EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one error line: " << run.err;
    EXPECT_EQ(run.status, 1);
    SiteLog log = site.log();
    EXPECT_FALSE(log.tunnels.empty());
    EXPECT_TRUE(log.requests.empty()) << "no request may be sent over an unverified connection";
  }
}

}  // namespace
}  // namespace rigscout::e2e
