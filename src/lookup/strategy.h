#pragma once
// Which PassMark pages to fetch for a query, in which order, and when a result is good enough.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lookup/fetcher.h"
#include "match/rank.h"
#include "records/figures.h"
#include "scrape/list.h"
#include "text/error.h"

namespace rigscout::lookup {

inline constexpr std::string_view kCpuHost = "www.cpubenchmark.net";
inline constexpr std::string_view kGpuHost = "www.videocardbenchmark.net";

// One site: its host, the path of its full benchmark list, and the paths its detail pages
// live under.
struct Site {
  std::string_view baseHost;
  std::string_view listPath;
  std::span<const std::string_view> detailPaths;
};

// The GPU site for "gpu", the CPU site for every other kind.
Site siteFor(std::string_view kind);

// The CPU site's direct detail page for a query.
std::string directURL(std::string_view query);

// The candidate of a list page that best matches the query, as bestCandidate picks it from
// passmarkCandidates; nullopt when the page holds none. Each row is ranked as it is read, and
// only a row that becomes the best so far is made into a candidate.
std::optional<Candidate> bestListCandidate(std::string_view body, const Site& site,
                                           std::string_view query);

// bestListCandidate while the list arrives: watching the body as it is fetched, it ranks the
// rows it can read so far, and finish reads the rest of the whole page. The result is
// bestListCandidate's on the whole page.
class ListRanking final : public BodyWatcher {
 public:
  ListRanking(const Site& site, std::string_view query);
  void begin() override;
  void grew(std::string_view soFar) override;
  std::size_t finishedWith() const override { return reader_.finishedWith(); }
  std::optional<Candidate> finish(std::string_view page) &&;

 private:
  void row(const scrape::ListRow& row);

  Site site_;
  std::string query_;
  scrape::ListRowReader reader_;
  std::optional<match::BestCandidateSearch> search_;
};

// One lookup: at most three fetches through `client`, one after another, all bounded by `ctx`.
Expected<Result> passmark(Fetcher& client, const Deadline& ctx, std::string_view kind,
                          std::string_view query);

}  // namespace rigscout::lookup
