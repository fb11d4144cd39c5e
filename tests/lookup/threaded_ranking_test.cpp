// The list read on a thread of its own while it arrives, against bestListCandidate on the whole
// page: however the bytes are split, however often the body moves, and when it starts over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/strategy.h"
#include "lookup/threaded_ranking.h"
#include "pagegen/list_pages.h"
#include "pagegen/rng.h"

namespace rigscout::lookup {
namespace {

// Where the views end: a fixed piece size, or sizes drawn from a seed.
std::vector<std::size_t> cuts(std::size_t size, std::size_t piece, std::uint64_t seed) {
  std::vector<std::size_t> out;
  pagegen::Rng rng(seed);
  for (std::size_t at = 0;;) {
    at += piece != 0 ? piece : rng.between(1, 3 * ThreadedListRanking::kStep);
    if (at >= size) break;
    out.push_back(at);
  }
  out.push_back(size);
  return out;
}

// Shows `page` to `ranking` as a fetcher would: each cut a longer prefix of a body that, every
// `moveEvery` views, moves to a new place (after a release), the old place being overwritten
// so that a read from it after the release would change the result. With `giveBack`, the bytes
// the ranking says it is finished with are overwritten as soon as it says so, while its thread
// may be reading. Returns the body as the fetcher would hand it on.
std::string arrive(ThreadedListRanking& ranking, std::string_view page,
                   const std::vector<std::size_t>& at, std::size_t moveEvery,
                   bool giveBack = false) {
  std::string body;
  body.reserve(page.size());
  std::size_t shown = 0;
  std::size_t overwritten = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (moveEvery != 0 && i % moveEvery == moveEvery - 1) {
      ranking.release();
      std::string moved;
      moved.reserve(page.size());
      moved = body;
      std::fill(body.begin(), body.end(), '<');
      body.swap(moved);
    }
    body.append(page.substr(shown, at[i] - shown));
    shown = at[i];
    ranking.grew(body);
    if (giveBack) {
      const std::size_t finished = ranking.finishedWith();
      EXPECT_LE(finished, body.size());
      if (finished > overwritten) {
        std::fill(body.begin() + static_cast<std::ptrdiff_t>(overwritten),
                  body.begin() + static_cast<std::ptrdiff_t>(finished), '<');
        overwritten = finished;
      }
    }
  }
  ranking.release();
  return body;
}

struct Page {
  std::string html;
  Site site;
};

std::vector<Page> pages() {
  std::vector<Page> out;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    out.push_back(
        {pagegen::listPage(pagegen::Site::cpu, 150000 * seed, seed).html, siteFor("cpu")});
    out.push_back(
        {pagegen::listPage(pagegen::Site::gpu, 150000 * seed, seed + 10).html, siteFor("gpu")});
  }
  out.push_back({"", siteFor("cpu")});
  out.push_back({pagegen::listPage(pagegen::Site::cpu, 3000, 7).html, siteFor("cpu")});
  return out;
}

TEST(ThreadedListRanking, ChoosesWhatTheWholePageGivesHoweverTheBytesArrive) {
  const std::vector<std::string> queries = {"Ryzen 3600x", "Radeon RX 6650 XT", "i7", "zzz"};
  for (const Page& page : pages()) {
    const std::size_t size = page.html.size();
    for (const std::string& q : queries) {
      const auto want = bestListCandidate(page.html, page.site, q);
      constexpr std::size_t kStep = ThreadedListRanking::kStep;
      struct Split {
        std::size_t piece;  // 0: drawn sizes
        std::size_t moveEvery;
        std::size_t step;  // how far the view grows before the thread reads
        bool giveBack = false;
        bool waited = false;  // the thread starts at waiting, before begin
      };
      const Split splits[] = {
          {size <= 4096 ? std::size_t{1} : std::size_t{61}, 0, kStep},
          {size <= 4096 ? std::size_t{1} : std::size_t{61}, 5, 1},
          {4096, 0, kStep},
          {4096, 7, 100},
          {kStep - 1, 0, kStep},
          {kStep, 3, kStep},
          {0, 0, kStep, false, true},
          {0, 2, kStep},
          {0, 3, 1},
          {size + 1, 0, kStep},  // all at once
          {size <= 4096 ? std::size_t{1} : std::size_t{61}, 0, 1, true},
          {4096, 0, kStep, true, true},
          {0, 0, kStep, true},
          {0, 3, 100, true},
      };
      for (const Split& s : splits) {
        ThreadedListRanking ranking(page.site, q, s.step);
        if (s.waited) ranking.waiting();
        ranking.begin();
        std::string body = arrive(ranking, page.html, cuts(size, s.piece, size + s.piece),
                                  s.moveEvery, s.giveBack);
        EXPECT_EQ(std::move(ranking).finish(s.giveBack ? std::move(body) : page.html), want)
            << "query " << q << ", page of " << size << " bytes, pieces of " << s.piece
            << ", moving every " << s.moveEvery << ", read after " << s.step
            << (s.giveBack ? ", giving back" : "") << (s.waited ? ", started waiting" : "");
      }
      // Nothing shown before the whole page; the page shown only in part.
      ThreadedListRanking unseen(page.site, q);
      EXPECT_EQ(std::move(unseen).finish(page.html), want) << q;
      ThreadedListRanking unseenWaited(page.site, q);
      unseenWaited.waiting();
      EXPECT_EQ(std::move(unseenWaited).finish(page.html), want) << q;
      ThreadedListRanking part(page.site, q);
      part.begin();
      arrive(part, page.html, cuts(size / 2, 4096, 1), 0);
      EXPECT_EQ(std::move(part).finish(page.html), want) << q;
    }
  }
}

TEST(ThreadedListRanking, BeginStartsOverOnAnotherBody) {
  // A first body that holds the best match is dropped half-read for a second one without it.
  const Site site = siteFor("cpu");
  const std::string first = pagegen::listPage(pagegen::Site::cpu, 400000, 3).html;
  const std::string second = pagegen::listPage(pagegen::Site::gpu, 300000, 4).html;
  const std::string query = "AMD Ryzen 5 3600X";
  const auto want = bestListCandidate(second, site, query);
  ASSERT_NE(bestListCandidate(first, site, query), want);
  for (const std::size_t piece : {std::size_t{0}, std::size_t{4096}}) {
    // The bytes given back of the first body are not those of the second.
    ThreadedListRanking ranking(site, query);
    ranking.begin();
    arrive(ranking, first, cuts(first.size() * 3 / 4, piece, 5), 0, true);
    ranking.begin();
    EXPECT_EQ(ranking.finishedWith(), 0U);
    std::string body = arrive(ranking, second, cuts(second.size(), piece, 6), 0, true);
    EXPECT_EQ(std::move(ranking).finish(std::move(body)), want) << piece;
  }
  // Dropped while its thread may still be reading: it stops.
  ThreadedListRanking dropped(site, query);
  dropped.begin();
  dropped.grew(first);
}

}  // namespace
}  // namespace rigscout::lookup
