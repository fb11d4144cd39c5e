// passmarkCandidates on arbitrary bytes with the CPU and the GPU site's detail paths, then the
// ranking over what it found; the rows against the regex engine's own find-all; the lookup's
// own reading of the list, whole, as it arrives in pieces and on its own thread, against both;
// and the fetcher's anti-bot test on the same bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "check.h"
#include "lookup/strategy.h"
#include "lookup/threaded_ranking.h"
#include "match/rank.h"
#include "scrape/blocked.h"
#include "scrape/list.h"
#include "scrape/row.h"
#include "scrape/testing/candidates.h"
#include "text/case.h"
#include "text/pattern.h"
#include "text/space.h"

using rigscout::fuzz::isClean;
using rigscout::fuzz::require;
namespace scrape = rigscout::scrape;
namespace text = rigscout::text;

namespace {

constexpr std::array<std::string_view, 2> kCpuPaths = {"/cpu.php", "/cpu_lookup.php"};
constexpr std::array<std::string_view, 4> kGpuPaths = {"/gpu.php", "/gpu_lookup.php",
                                                       "video_lookup.php", "/video_lookup.php"};
constexpr std::array<std::string_view, 4> kLabels = {"PassMark Score", "Rank", "Value", "Price"};

// The list read on its own thread while it arrives, in pieces of every size drawn from the
// input, the thread reading after steps of any size, the body moving now and then, the bytes
// it says it is finished with overwritten at once (as pages given back are) when the input
// says so: the same choice as the whole page.
void checkThreaded(std::string_view body, const rigscout::lookup::Site& site,
                   std::string_view query, const std::optional<rigscout::Candidate>& want) {
  const auto at = [&](std::size_t i) {
    return body.empty() ? std::size_t{0} : static_cast<unsigned char>(body[i % body.size()]);
  };
  rigscout::lookup::ThreadedListRanking ranking(site, query, 1 + at(0) % 128);
  const bool giveBack = at(1) % 2 == 0;
  // The thread started while the fetcher waits, or at begin.
  if (at(2) % 2 == 0) ranking.waiting();
  ranking.begin();
  std::string arrived;
  arrived.reserve(body.size());
  std::size_t shown = 0;
  std::size_t overwritten = 0;
  for (std::size_t i = 1; shown < body.size(); ++i) {
    shown = std::min(body.size(), shown + 1 + (at(i) * 131 + i) % 4096);
    if (at(i) % 16 == 0) {
      // The body moves: the old place is overwritten as the new one is made.
      ranking.release();
      std::string moved;
      moved.reserve(body.size());
      moved = arrived;
      std::fill(arrived.begin(), arrived.end(), '<');
      arrived.swap(moved);
    }
    arrived.append(body.substr(arrived.size(), shown - arrived.size()));
    ranking.grew(arrived);
    if (giveBack) {
      // Each byte is overwritten once, as soon as the reader is finished with it.
      const std::size_t finished = ranking.finishedWith();
      require(finished <= arrived.size(), "finished with bytes not yet shown", query);
      std::fill(arrived.begin() + static_cast<std::ptrdiff_t>(std::min(overwritten, finished)),
                arrived.begin() + static_cast<std::ptrdiff_t>(finished), '<');
      overwritten = std::max(overwritten, finished);
    }
  }
  ranking.release();
  require(std::move(ranking).finish(giveBack ? arrived : std::string(body)) == want,
          "reading the list on its own thread chose another candidate", query);
}

bool sameGroups(const scrape::RowGroups& a, const scrape::RowGroups& b) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].data() != b[k].data() || a[k].size() != b[k].size()) return false;
  }
  return true;
}

// The rows are the engine's matches with the engine's groups, at the same bytes; each match
// read on its own, alone or with the rest of the body behind it, gives the engine's groups or
// is left to the engine.
void checkRowsAgainstEngine(std::string_view body, std::span<const std::string_view> paths,
                            const std::vector<scrape::RowGroups>& rows) {
  const text::Pattern rowRe(scrape::passmarkRowPattern(paths));
  const scrape::RowPaths rowPaths(paths);
  std::size_t n = 0;
  rowRe.forEach(body, 6, [&](std::span<const std::string_view> g) {
    scrape::RowGroups want;
    std::copy(g.begin(), g.end(), want.begin());
    require(n < rows.size() && sameGroups(rows[n], want), "a row differs from the engine's",
            want[0]);
    ++n;
    const auto start = static_cast<std::size_t>(want[0].data() - body.data());
    for (const std::string_view rest : {want[0], body.substr(start)}) {
      scrape::RowGroups got;
      const std::size_t len = scrape::readRowAt(rest, rowPaths, got);
      require(len == 0 || (len == want[0].size() && sameGroups(got, want)),
              "a match read on its own differs from the engine's", want[0]);
    }
  });
  require(n == rows.size(), "the rows are not the engine's matches");
}

void checkSite(std::string_view body, std::string_view host,
               std::span<const std::string_view> paths) {
  const auto candidates = scrape::passmarkCandidates(body, host, paths);
  std::unordered_set<std::string> keys;
  for (const auto& c : candidates) {
    require(!c.Name.empty(), "empty name", c.URL);
    require(c.URL.starts_with("http"), "relative URL", c.URL);
    require(keys.insert(text::toLower(c.Name) + "|" + c.URL).second, "repeated candidate", c.Name);
    // At most the four figures, in their order, each a cleaned non-empty text.
    std::size_t next = 0;
    for (const auto& s : c.Stats) {
      while (next < kLabels.size() && kLabels[next] != s.Name) ++next;
      require(next < kLabels.size(), "unknown or misordered figure", s.Name);
      ++next;
      require(!s.Value.empty() && isClean(s.Value), "figure not cleaned", s.Value);
    }
  }
  rigscout::fuzz::checkBest("Ryzen 3600x", candidates);
  if (!candidates.empty()) rigscout::fuzz::checkBest(candidates.front().Name, candidates);

  // The lookup ranks the rows as it reads them, while the page arrives: the same choice as
  // ranking the whole list.
  const rigscout::lookup::Site site{host, "", paths};
  for (const std::string_view query :
       {std::string_view("Ryzen 3600x"),
        candidates.empty() ? std::string_view("x") : std::string_view(candidates.back().Name)}) {
    const auto want = rigscout::match::bestCandidate(query, candidates);
    require(rigscout::lookup::bestListCandidate(body, site, query) == want,
            "the lookup's reading of the list chose another candidate", query);
    if (query != "Ryzen 3600x") continue;
    rigscout::lookup::ListRanking ranking(site, query);
    ranking.begin();
    const std::size_t piece = 1 + body.size() % 97;
    for (std::size_t at = piece; at < body.size(); at += piece) ranking.grew(body.substr(0, at));
    require(std::move(ranking).finish(body) == want,
            "reading the list as it arrives chose another candidate", query);
    checkThreaded(body, site, query, want);
  }

  // The rows read while the page arrives in pieces are the rows of the whole page.
  std::vector<scrape::RowGroups> whole;
  scrape::forEachRow(body, paths, [&](const scrape::RowGroups& g) { whole.push_back(g); });
  checkRowsAgainstEngine(body, paths, whole);
  // Byte by byte only for short inputs, where it stays quick.
  for (const std::size_t piece :
       {body.size() <= 4096 ? std::size_t{1} : std::size_t{7}, std::size_t{61}}) {
    std::vector<scrape::RowGroups> got;
    const auto keep = [&](const scrape::RowGroups& g) { got.push_back(g); };
    scrape::RowStream stream(paths);
    for (std::size_t at = piece; at < body.size(); at += piece)
      stream.feed(body.substr(0, at), keep);
    stream.finish(body, keep);
    bool same = got.size() == whole.size();
    for (std::size_t i = 0; same && i < got.size(); ++i) same = sameGroups(got[i], whole[i]);
    require(same, "rows read in pieces differ from the whole page's");
  }
}

// The anti-bot test, whole and while the page arrives, against lower-casing the whole page.
void checkBlocked(std::string_view body) {
  const std::string lower = text::toLower(body);
  bool want = text::trimSpace(lower) == "forbidden";
  for (const std::string_view m :
       {"403 forbidden", "just a moment", "enable javascript and cookies", "cf-chl"}) {
    want = want || lower.find(m) != std::string::npos;
  }
  require(rigscout::scrape::isBlocked(body) == want, "isBlocked differs from its rules", body);
  rigscout::scrape::BlockedTest test;
  const std::size_t piece = 1 + body.size() % 89;
  for (std::size_t at = piece; at < body.size(); at += piece) test.grew(body.substr(0, at));
  require(test.result(body) == want, "the anti-bot test in pieces differs", body);
  // The same with the bytes before neededFrom zeroed as the page arrives, as pages given back
  // read.
  rigscout::scrape::BlockedTest givingBack;
  std::string arrived(body);
  for (std::size_t at = piece; at < body.size(); at += piece) {
    givingBack.grew(std::string_view(arrived).substr(0, at));
    require(givingBack.neededFrom() <= at, "needed from beyond the bytes so far", body);
    std::fill_n(arrived.begin(), givingBack.neededFrom(), '\0');
  }
  require(givingBack.result(arrived) == want, "the anti-bot test differs on bytes given back",
          body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  checkSite(body, "www.cpubenchmark.net", kCpuPaths);
  checkSite(body, "www.videocardbenchmark.net", kGpuPaths);
  checkBlocked(body);
  return 0;
}
