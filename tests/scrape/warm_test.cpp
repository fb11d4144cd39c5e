// The detail parse gives the same result whether or not the built-in page warmed it first, and
// while warm-ups run beside it on other threads. Each test runs in a process of its own, so the
// first parses here are the process's first.
#include "scrape/warm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "pagegen/detail_pages.h"
#include "pagegen/hostile_pages.h"
#include "scrape/detail.h"

namespace rigscout::scrape {
namespace {

// Pages in the site's markup and near misses of every block, the GPU site's member id among them.
std::vector<std::string> pages() {
  std::vector<std::string> out;
  for (std::uint64_t seed = 1; seed <= 40; ++seed)
    out.push_back(pagegen::randomDetailPage(seed, 30));
  for (const pagegen::Hostile kind : pagegen::kHostileKinds) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      out.push_back(pagegen::hostilePage(kind, 3000 * seed, seed));
    }
  }
  out.emplace_back(
      R"(<h1>X</h1>{"gpuDetailsId": "7"}<li id="pk7"><span class="count">1.5</span></li>)");
  return out;
}

TEST(WarmDetailParse, ParsesAreTheSameBeforeAndAfterIt) {
  const std::vector<std::string> all = pages();
  std::vector<Detail> cold;
  for (const std::string& page : all) cold.push_back(parsePassMarkDetail(page));
  warmDetailParse();
  warmDetailParse();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Detail warm = parsePassMarkDetail(all[i]);
    ASSERT_EQ(warm.name, cold[i].name) << i;
    ASSERT_EQ(warm.stats, cold[i].stats) << i;
  }
}

// Warm-ups on two threads while two more parse, against the parses of the same pages before any
// warm-up had run.
TEST(WarmDetailParse, ParsesAreTheSameWhileItRuns) {
  const std::vector<std::string> all = pages();
  std::vector<Detail> want;
  for (const std::string& page : all) want.push_back(parsePassMarkDetail(page));
  std::atomic<bool> done{false};
  std::vector<std::thread> warmers;
  for (int i = 0; i < 2; ++i) {
    warmers.emplace_back([&] {
      while (!done.load()) warmDetailParse();
    });
  }
  std::vector<std::vector<Detail>> seen(2);
  std::vector<std::thread> parsers;
  for (std::vector<Detail>& out : seen) {
    parsers.emplace_back([&all, &out] {
      for (const std::string& page : all) out.push_back(parsePassMarkDetail(page));
    });
  }
  for (std::thread& t : parsers) t.join();
  done = true;
  for (std::thread& t : warmers) t.join();
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (const std::vector<Detail>& out : seen) {
      ASSERT_EQ(out[i].name, want[i].name) << i;
      ASSERT_EQ(out[i].stats, want[i].stats) << i;
    }
  }
}

}  // namespace
}  // namespace rigscout::scrape
