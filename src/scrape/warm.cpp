// The detail page's parse over a small built-in page (see warm.h).
#include "scrape/warm.h"

#include <string_view>

#include "scrape/detail.h"
#include "scrape/selected.h"

namespace rigscout::scrape {

namespace {

// Every block the detail parser reads, in the markup the site serves: the product id as a
// script variable, the highlighted product's list items with their classed spans and handler,
// the average marks, the details table and the labelled pairs.
constexpr std::string_view kSamplePage = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>PassMark - Sample CPU - Price performance comparison</title>
<script type="text/javascript">
  var cpuDetailsId = 1000;
</script>
</head>
<body>
<div class="product">
  <h1><span class="cpuname">Sample CPU</span> PassMark CPU Mark</h1>
  <div class="right-desc">
    <h2>Average CPU Mark</h2>
    <div class="desc-foot">
      <div class="desc-label">Multithread Rating</div>
      <div class="desc-value">12,345</div>
    </div>
    <div class="desc-foot">
      <div class="desc-label">Single Thread Rating</div>
      <div class="desc-value">2,345</div>
    </div>
  </div>
  <table class="details">
    <tr><th>Processor</th><th>Sample CPU</th></tr>
    <tr><td>Cores</td><td>8</td></tr>
    <tr><td>Clockspeed</td><td>3.4 GHz</td></tr>
  </table>
  <div class="desc-body">
    <p><strong>Class:</strong> Desktop</p>
    <p><strong>Socket:</strong> AM4</p>
  </div>
</div>
<ul class="chartlist">
  <li id="pk1000" class="selected">
    <span class="more_details" onclick="showCompare('12,345', '211', '4,917', '1000')">
      <span class="prdname">Sample CPU</span>
    </span>
    <span class="index pink"><span class="mark-neww">12,345</span></span>
    <span class="count">99.08</span>
    <span class="price-neww">$284.11</span>
  </li>
  <li id="rk1000"><span class="bar"><span class="count">12,345</span></span></li>
</ul>
</body>
</html>
)html";

// The product id as a member of an object literal, which is looked for when no variable holds it.
constexpr std::string_view kSampleMember =
    R"html(<script>chart({"gpuDetailsId": "1000"});</script>)html";

}  // namespace

void warmDetailParse() {
  (void)parsePassMarkDetail(kSamplePage);
  (void)passmarkSelectedStats(kSampleMember);
}

}  // namespace rigscout::scrape
