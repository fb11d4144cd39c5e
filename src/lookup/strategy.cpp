// The lookup: the direct detail page, then the benchmark list read while it arrives, then the
// best candidate's detail page, each only while the one before gives no result.
#include "lookup/strategy.h"

#include <array>

#include "lookup/threaded_ranking.h"
#include "scrape/detail.h"
#include "scrape/warm.h"
#include "text/escape.h"
#include "text/quote.h"

namespace rigscout::lookup {

namespace {

// "video_lookup.php" without its slash also matches relative links that begin with it.
constexpr std::array<std::string_view, 4> kGpuDetailPaths = {
    "/gpu.php", "/gpu_lookup.php", "video_lookup.php", "/video_lookup.php"};
constexpr std::array<std::string_view, 2> kCpuDetailPaths = {"/cpu.php", "/cpu_lookup.php"};

std::string https(std::string_view host, std::string_view pathAndQuery) {
  std::string url = "https://";
  url += host;
  url += pathAndQuery;
  return url;
}

// Whether the lookup fetches the candidate's detail page: its list row carries no figures.
bool needsDetailPage(const Candidate& best) { return best.Stats.empty(); }

// Watches the best candidate's detail page only to use the wait for it: the detail parse's
// patterns build their automata over the built-in page while the server answers, on this thread,
// so that the page is parsed at once when it comes. Should it come sooner, it is parsed that much
// later, and warm: the work is the same as a first parse of it would do.
class DetailWarmUp final : public BodyWatcher {
 public:
  void begin() override {}
  void grew(std::string_view /*soFar*/) override {}
  void waiting() override {
    if (done_) return;
    done_ = true;
    scrape::warmDetailParse();
  }
  bool longBody() const override { return false; }

 private:
  bool done_ = false;
};

}  // namespace

Site siteFor(std::string_view kind) {
  if (kind == "gpu") return {kGpuHost, "/gpu_list.php", kGpuDetailPaths};
  return {kCpuHost, "/cpu-list/all", kCpuDetailPaths};
}

std::string directURL(std::string_view query) {
  return https(kCpuHost, "/cpu.php?cpu=" + text::escapeQueryComponent(query));
}

ListRanking::ListRanking(const Site& site, std::string_view query)
    : site_(site), query_(query), reader_(site.detailPaths) {
  search_.emplace(query_);
}

void ListRanking::begin() {
  reader_.reset();
  search_.emplace(query_);
}

void ListRanking::grew(std::string_view soFar) {
  reader_.feed(soFar, [&](const scrape::ListRow& r) { row(r); });
}

std::optional<Candidate> ListRanking::finish(std::string_view page) && {
  reader_.finish(page, [&](const scrape::ListRow& r) { row(r); });
  return std::move(*search_).take();
}

void ListRanking::row(const scrape::ListRow& row) {
  // A list can hold 50,000 products. A repeated row (the lower-cased name and URL of an earlier
  // one) is no candidate of its own, but it never improves on the earlier row either, so rows
  // are ranked without looking for repeats.
  if (search_->improves(row.name)) {
    search_->keep(Candidate{std::string(row.name), scrape::listRowURL(row.href, site_.baseHost),
                            scrape::listRowFigures(row.cells)});
  }
}

std::optional<Candidate> bestListCandidate(std::string_view body, const Site& site,
                                           std::string_view query) {
  return ListRanking(site, query).finish(body);
}

Expected<Result> passmark(Fetcher& client, const Deadline& ctx, std::string_view kind,
                          std::string_view query) {
  const Site site = siteFor(kind);

  // The CPU site answers a direct page for a query; any failure there only means the list is
  // consulted instead.
  if (kind == "cpu") {
    const std::string url = directURL(query);
    if (auto body = client.get(ctx, url)) {
      scrape::Detail detail = scrape::parsePassMarkDetail(*body);
      if (!detail.name.empty() && !detail.stats.empty()) {
        return Result{std::string(kind), std::move(detail.name), url, std::move(detail.stats)};
      }
    }
  }

  const std::string listURL = https(site.baseHost, site.listPath);
  // The list is read while it arrives, on a thread of its own, and what is left of it once it
  // is all there.
  ThreadedListRanking ranking(site, query);
  auto list = client.getWatched(ctx, listURL, ranking);
  if (!list) return fail(list.error());
  // A list where no product shares anything with the query is no match, as an empty list is.
  // The list page, up to 10 MiB, is dropped on the reading thread while the detail page is
  // fetched.
  std::optional<Candidate> best = std::move(ranking).finish(std::move(*list));
  if (!best) {
    return fail("no PassMark " + std::string(kind) + " match found for " + text::quote(query));
  }
  if (!needsDetailPage(*best)) {
    return Result{std::string(kind), std::move(best->Name), std::move(best->URL),
                  std::move(best->Stats)};
  }

  DetailWarmUp warmUp;
  auto page = client.getWatched(ctx, best->URL, warmUp);
  if (!page) return fail(page.error());
  scrape::Detail detail = scrape::parsePassMarkDetail(*page);
  if (detail.stats.empty()) {
    return fail("PassMark page was fetched but no benchmark stats could be parsed: " + best->URL);
  }
  std::string name = detail.name.empty() ? std::move(best->Name) : std::move(detail.name);
  return Result{std::string(kind), std::move(name), std::move(best->URL), std::move(detail.stats)};
}

}  // namespace rigscout::lookup
