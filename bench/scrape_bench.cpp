// Whole-page parsing speed: benchmark lists through the list parser and the ranking, detail
// pages through the detail parser, and hostile near-miss pages through both. After the runs it
// prints each figure next to its budget.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "lookup/strategy.h"
#include "match/rank.h"
#include "pagegen/detail_pages.h"
#include "pagegen/hostile_pages.h"
#include "pagegen/list_pages.h"
#include "scrape/blocked.h"
#include "scrape/detail.h"
#include "scrape/list.h"
#include "scrape/testing/candidates.h"

namespace {

using rigscout::pagegen::Hostile;
using rigscout::pagegen::Site;
namespace pagegen = rigscout::pagegen;
namespace scrape = rigscout::scrape;
namespace match = rigscout::match;
namespace lookup = rigscout::lookup;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::uint64_t kSeed = 20240607;
constexpr std::string_view kQuery = "Ryzen 3600x";

// Pages are generated once, on first use, outside the timed loops.
template <typename Page, typename Make>
const Page& cached(const std::string& key, Make make) {
  static std::map<std::string, std::unique_ptr<Page>> pages;
  auto& slot = pages[key];
  if (!slot) slot = std::make_unique<Page>(make());
  return *slot;
}

const pagegen::ListPage& listPage(Site site, std::size_t mib) {
  return cached<pagegen::ListPage>(
      std::to_string(static_cast<int>(site)) + "/" + std::to_string(mib),
      [&] { return pagegen::listPage(site, mib * kMiB, kSeed); });
}

const pagegen::DetailPage& detailPage(Site site, std::size_t mib) {
  return cached<pagegen::DetailPage>(
      std::to_string(static_cast<int>(site)) + "/" + std::to_string(mib),
      [&] { return pagegen::detailPage(site, mib * kMiB, kSeed); });
}

const std::string& hostilePage(Hostile kind, std::size_t mib) {
  return cached<std::string>(std::string(pagegen::hostileName(kind)) + "/" + std::to_string(mib),
                             [&] { return pagegen::hostilePage(kind, mib * kMiB, kSeed); });
}

// The list parser and the ranking: the whole list, then the best of it.
void runList(benchmark::State& state, Site site, std::string_view body, std::size_t rows) {
  const std::vector<std::string_view> paths = pagegen::detailPathsOf(site);
  const std::string_view host = pagegen::hostOf(site);
  std::size_t found = 0;
  for (auto _ : state) {
    const auto candidates = scrape::passmarkCandidates(body, host, paths);
    auto best = match::bestCandidate(kQuery, candidates);
    found = candidates.size();
    benchmark::DoNotOptimize(best);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["found"] = static_cast<double>(found);
  // A parser that finds nothing would look fast for the wrong reason.
  if (rows > 0 && found == 0) state.SkipWithError("the list parser found no rows");
}

// The list as the lookup reads it: each row ranked as it is read, only the best so far made
// into a candidate.
void runListStreamed(benchmark::State& state, Site site, std::string_view body, std::size_t rows) {
  const std::vector<std::string_view> paths = pagegen::detailPathsOf(site);
  const lookup::Site where{pagegen::hostOf(site), "", paths};
  bool found = false;
  for (auto _ : state) {
    auto best = lookup::bestListCandidate(body, where, kQuery);
    found = best.has_value();
    benchmark::DoNotOptimize(best);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["rows"] = static_cast<double>(rows);
  if (rows > 0 && !found) state.SkipWithError("the list parser found no rows");
}

// The anti-bot test as the fetcher runs it: the body arrives in pieces of `piece` bytes, each
// copied into the body's buffer (kept from one iteration to the next, so that its pages are not
// faulted in again), and the test runs on each longer prefix, so it reads the bytes just written;
// then once on the whole body.
void runBlocked(benchmark::State& state, std::string_view body, std::size_t piece) {
  std::string got;
  got.reserve(body.size());
  bool blocked = false;
  for (auto _ : state) {
    got.clear();
    scrape::BlockedTest test;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      got.append(body.substr(at, piece));
      test.grew(got);
    }
    blocked = test.result(got);
    benchmark::DoNotOptimize(blocked);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  if (blocked) state.SkipWithError("the anti-bot test took a list for a challenge page");
}

void runDetail(benchmark::State& state, std::string_view body, bool expectFigures) {
  std::size_t stats = 0;
  for (auto _ : state) {
    auto detail = scrape::parsePassMarkDetail(body);
    stats = detail.stats.size();
    benchmark::DoNotOptimize(detail);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["stats"] = static_cast<double>(stats);
  if (expectFigures && stats == 0) state.SkipWithError("the detail parser found no figures");
}

void registerAll() {
  for (const std::size_t mib : {5, 10}) {
    const std::string name = "list/cpu/" + std::to_string(mib) + "MiB";
    benchmark::RegisterBenchmark(name.c_str(), [mib](benchmark::State& state) {
      const auto& page = listPage(Site::cpu, mib);
      runList(state, Site::cpu, page.html, page.expected.size());
    })->Unit(benchmark::kMillisecond);
  }
  for (const std::size_t mib : {5, 10}) {
    const std::string name = "list_streamed/cpu/" + std::to_string(mib) + "MiB";
    benchmark::RegisterBenchmark(name.c_str(), [mib](benchmark::State& state) {
      const auto& page = listPage(Site::cpu, mib);
      runListStreamed(state, Site::cpu, page.html, page.expected.size());
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("list/gpu/10MiB", [](benchmark::State& state) {
    const auto& page = listPage(Site::gpu, 10);
    runList(state, Site::gpu, page.html, page.expected.size());
  })->Unit(benchmark::kMillisecond);

  // libcurl 8 hands an HTTP/2 body over in pieces of about 8 KiB, libcurl 7.88 of about 16.
  for (const std::size_t kib : {8, 16}) {
    const std::string name = "blocked/cpu/10MiB/" + std::to_string(kib) + "KiB";
    benchmark::RegisterBenchmark(name.c_str(), [kib](benchmark::State& state) {
      runBlocked(state, listPage(Site::cpu, 10).html, kib << 10);
    })->Unit(benchmark::kMillisecond);
  }

  for (const Site site : {Site::cpu, Site::gpu}) {
    const std::string name = std::string("detail/") + (site == Site::cpu ? "cpu" : "gpu") + "/1MiB";
    benchmark::RegisterBenchmark(name.c_str(), [site](benchmark::State& state) {
      runDetail(state, detailPage(site, 1).html, true);
    })->Unit(benchmark::kMillisecond);
  }

  for (const Hostile kind : pagegen::kHostileKinds) {
    const std::string kindName(pagegen::hostileName(kind));
    for (const std::size_t mib : {5, 10}) {
      benchmark::RegisterBenchmark(
          ("hostile_list/" + kindName + "/" + std::to_string(mib) + "MiB").c_str(),
          [kind, mib](benchmark::State& state) {
            runList(state, Site::cpu, hostilePage(kind, mib), 0);
          })
          ->Unit(benchmark::kMillisecond);
    }
    for (const std::size_t mib : {1, 5, 10}) {
      benchmark::RegisterBenchmark(
          ("hostile_detail/" + kindName + "/" + std::to_string(mib) + "MiB").c_str(),
          [kind, mib](benchmark::State& state) { runDetail(state, hostilePage(kind, mib), false); })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// Whether a run ended in an error or was skipped: Google Benchmark 1.7 says it with
// error_occurred, 1.8 and later with skipped.
template <typename Run>
bool runFailed(const Run& run) {
  if constexpr (requires { run.skipped; }) {
    return run.skipped != decltype(run.skipped){};
  } else {
    return run.error_occurred;
  }
}

// The console report, and afterwards every measured figure against its budget.
class BudgetReporter : public benchmark::ConsoleReporter {
 public:
  explicit BudgetReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (runFailed(run)) continue;
      // With repetitions the median stands for the benchmark; otherwise the one run does.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      ms_[run.run_name.function_name] = run.GetAdjustedRealTime();  // the unit is ms throughout
    }
  }

  // Prints the budget table; returns the number of figures over budget.
  int summarize() const {
    int over = 0;
    std::printf("\nBudgets (real time per call, this machine):\n");
    auto line = [&](const std::string& what, double value, double limit, const char* unit) {
      const bool ok = value <= limit;
      over += ok ? 0 : 1;
      std::printf("  %-50s %9.2f %-2s  <= %6.1f %-2s  %s\n", what.c_str(), value, unit, limit, unit,
                  ok ? "ok" : "OVER");
    };
    auto check = [&](const std::string& name, double limit) {
      const auto it = ms_.find(name);
      if (it != ms_.end()) line(name, it->second, limit, "ms");
    };
    // Twice the page may take no more than about twice the time: a scan that rereads the page
    // shows here before it breaks a budget. The list path on hostile pages is so fast that the
    // caches decide its ratio, so only its figures are shown.
    auto growth = [&](const std::string& prefix, double limit) {
      const auto five = ms_.find(prefix + "/5MiB");
      const auto ten = ms_.find(prefix + "/10MiB");
      if (five != ms_.end() && ten != ms_.end() && five->second > 0) {
        line(prefix + " 10MiB over 5MiB", ten->second / five->second, limit, "x");
      }
    };
    check("list/cpu/10MiB", 100);
    check("list/gpu/10MiB", 100);
    check("list_streamed/cpu/10MiB", 20);
    growth("list/cpu", 2.2);
    check("detail/cpu/1MiB", 10);
    check("detail/gpu/1MiB", 10);
    for (const Hostile kind : pagegen::kHostileKinds) {
      const std::string k(pagegen::hostileName(kind));
      check("hostile_list/" + k + "/10MiB", 100);
      check("hostile_detail/" + k + "/1MiB", 10);
      check("hostile_detail/" + k + "/10MiB", 100);
      growth("hostile_detail/" + k, 2.5);
    }
    return over;
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
  // Colour only on a terminal, unless asked otherwise; counters inline, so that one header
  // serves every benchmark.
  bool color = isatty(STDOUT_FILENO) != 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--benchmark_color=false" || arg == "--benchmark_color=no") color = false;
    if (arg == "--benchmark_color=true" || arg == "--benchmark_color=yes") color = true;
  }
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BudgetReporter reporter(color ? benchmark::ConsoleReporter::OO_Color
                                : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.summarize();
  benchmark::Shutdown();
  return 0;
}
