// What a BodyWatcher is promised by the fetcher's callbacks: the bytes of a view stay where they
// are until release, which comes before the body moves, before another body starts and before
// the page is taken. The callbacks are called here as libcurl calls them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/exchange.h"
#include "pagegen/list_pages.h"
#include "pagegen/rng.h"
#include "pagegen/zlib_reference.h"
#include "scrape/blocked.h"

namespace rigscout::http {
using lookup::BodyWatcher;
namespace {

// Fails the test when a view's bytes moved or changed without a release in between.
class Keeper final : public BodyWatcher {
 public:
  void begin() override { ++begins; }
  void grew(std::string_view soFar) override {
    if (held && (soFar.data() != held->data() || !soFar.starts_with(copy))) {
      ADD_FAILURE() << "the body shown moved or changed before release";
    }
    held = soFar;
    copy = std::string(soFar);
  }
  void release() override {
    // The view still shows what it showed.
    if (held && std::string_view(*held) != copy) ADD_FAILURE() << "released too late";
    held.reset();
    ++releases;
  }
  std::optional<std::string_view> held;
  std::string copy;
  int begins = 0;
  int releases = 0;
};

void header(Exchange& ex, std::string line) {
  ASSERT_EQ(onHeader(line.data(), 1, line.size(), &ex), line.size()) << line;
}

std::size_t body(Exchange& ex, std::string bytes) {
  return onBody(bytes.data(), 1, bytes.size(), &ex);
}

void respond(Exchange& ex, std::vector<std::string> headers) {
  header(ex, "HTTP/1.1 200 OK\r\n");
  for (const std::string& h : headers) header(ex, h);
  header(ex, "\r\n");
}

TEST(ExchangeWatch, TheBodyShownStaysUntilReleased) {
  Keeper keeper;
  Exchange ex;
  ex.watcher = &keeper;
  ex.reset();
  // A body longer than it was announced outgrows the room made for it, and moves.
  respond(ex, {"Content-Length: 100\r\n"});
  const std::string piece(10, 'a');
  for (int i = 0; i < 40; ++i) ASSERT_EQ(body(ex, piece), piece.size());
  EXPECT_EQ(keeper.begins, 1);
  EXPECT_GE(keeper.releases, 1);
  EXPECT_EQ(ex.body.text(), std::string(400, 'a'));

  // A body of unknown length, and one gzip-coded, never move: they are released only when
  // taken.
  for (const std::vector<std::string>& head :
       {std::vector<std::string>{}, std::vector<std::string>{"Content-Encoding: gzip\r\n"}}) {
    const int before = keeper.releases;
    ex.reset();  // the next request: the body shown before goes
    respond(ex, head);
    EXPECT_EQ(keeper.releases, before + 1);
    if (head.empty()) {
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(body(ex, std::string(1000, 'b')), 1000U);
    } else {
      // "hi" as one gzip member.
      ASSERT_EQ(body(ex, std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xcb\xc8\x04\0\xac\x2a\x93\xd8"
                                     "\x02\0\0\0",
                                     22)),
                22U);
    }
    EXPECT_EQ(keeper.releases, before + 1);
    const std::string taken = ex.takeBody();
    EXPECT_EQ(keeper.releases, before + 2);
    EXPECT_EQ(taken, head.empty() ? std::string(1000000, 'b') : "hi");
  }
}

// A watcher that is finished with every byte it has been shown but the last `kept`.
class Finisher final : public BodyWatcher {
 public:
  explicit Finisher(std::size_t keeps) : kept(keeps) {}
  void begin() override { shown = 0; }
  void grew(std::string_view soFar) override { shown = soFar.size(); }
  std::size_t finishedWith() const override { return shown > kept ? shown - kept : 0; }
  std::size_t kept;
  std::size_t shown = 0;
};

std::string gzipOf(std::string_view text) {
  std::optional<std::string> member = pagegen::zlibGzip(text, 1);
  EXPECT_TRUE(member.has_value());
  return member.value_or("");
}

// Whether the first `n` bytes of `got` are those of `want` or else zero bytes in whole pages
// of `got`; how many are zero.
std::size_t zeroedInWholePages(std::string_view got, std::string_view want, std::size_t n) {
  const auto base = reinterpret_cast<std::uintptr_t>(got.data());
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (got[i] == want[i]) continue;
    const std::uintptr_t page = (base + i) & ~std::uintptr_t{4095};
    if (got[i] != '\0' || page < base || page + 4096 > base + got.size()) {
      ADD_FAILURE() << "byte " << i << " changed outside a whole page given back";
      return zeros;
    }
    ++zeros;
  }
  return zeros;
}

TEST(ExchangeWatch, WhatNeitherTheWatcherNorTheAntiBotTestReadsAgainIsGivenBack) {
  const std::string list = pagegen::listPage(pagegen::Site::cpu, 4 << 20, 1).html;
  // Gzip-coded, every piece of it refers back 20,000 bytes.
  const std::string repeats = [] {
    pagegen::Rng rng(5);
    std::string block;
    for (int i = 0; i < 20000; ++i) block += static_cast<char>(rng.between('a', 'z'));
    std::string page;
    while (page.size() < (4 << 20)) page += block;
    return page;
  }();
  // The anti-bot test needs the whole of a page that may yet trim to one word.
  const std::string spaces = std::string(4 << 20, ' ') + "Forbidden";
  const struct {
    std::string name;
    const std::string& page;
    bool gzip;
    std::size_t kept;  // by the watcher
    bool givenBack;
  } cases[] = {
      {"plain", list, false, 65536, true},
      {"plain, nothing kept", list, false, 0, true},
      // The decoder reads the last 32 KiB it wrote, whatever the watcher says.
      {"gzip", list, true, 65536, true},
      {"gzip, nothing kept", list, true, 0, true},
      {"gzip, far back", repeats, true, 0, true},
      {"white space", spaces, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Finisher finisher(c.kept);
    Exchange ex;
    ex.watcher = &finisher;
    ex.reset();
    const std::string wire = c.gzip ? gzipOf(c.page) : c.page;
    respond(ex, {c.gzip ? "Content-Encoding: gzip\r\n"
                        : "Content-Length: " + std::to_string(wire.size()) + "\r\n"});
    for (std::size_t at = 0; at < wire.size(); at += 16384) {
      ASSERT_GT(body(ex, wire.substr(at, 16384)), 0U);
      // Time for the pager to give pages back before the next piece is decoded.
      if (c.gzip) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(ex.body.finish());
    // The pager gives pages back on its own thread, a megabyte at a time, and may be told of
    // later ones before it has given back the first: wait until a megabyte's worth has gone
    // (a body that must stay whole is watched for a second).
    const std::string_view text = ex.body.text();
    ASSERT_EQ(text.size(), c.page.size());
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(c.givenBack ? 20 : 1);
    const std::size_t awaited = c.givenBack ? std::size_t{1} << 20 : 1;
    while (std::chrono::steady_clock::now() < deadline &&
           zeroedInWholePages(text, c.page, text.size()) < awaited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string taken = ex.takeBody();
    const std::size_t zeros = zeroedInWholePages(taken, c.page, taken.size());
    if (c.givenBack) {
      EXPECT_GE(zeros, std::size_t{1} << 20);
      // The bytes the watcher still reads are all there.
      EXPECT_EQ(std::string_view(taken).substr(taken.size() - c.kept),
                std::string_view(c.page).substr(c.page.size() - c.kept));
    } else {
      EXPECT_EQ(zeros, 0U);
    }
    EXPECT_EQ(ex.blocked.result(taken), !c.givenBack);
  }
}

// A long body's anti-bot test runs on the pager's thread while the body arrives, and on the
// fetcher's thread before the pager starts and after it stops: its answer is isBlocked's on the
// whole page wherever the marker stands, whether pages are given back or not.
TEST(ExchangeWatch, TheAntiBotTestOfALongBodyGivesTheWholePagesAnswer) {
  const std::string rows = pagegen::listPage(pagegen::Site::cpu, 3 << 20, 2).html;
  const auto with = [&](std::size_t at, std::string_view marker) {
    std::string page = rows;
    page.insert(std::min(at, page.size()), marker);
    return page;
  };
  const std::vector<std::string> pages = {
      rows,
      with(0, "Just a moment"),
      with(700000, "cf-chl"),                           // after the pager has started
      with((1 << 20) - 3, "cF-cHl"),                    // across the length at which it starts
      with((3 << 19) - 6, "403 Forbidden"),             // across a step of the body it hears of
      with(SIZE_MAX, "enable javascript and cookies"),  // the last bytes
      with(2 << 20, "ENABLE JAVASCRIPT AND COO\u212AIES"),
      with(2 << 20, "enable javascript and coo\u212A"),  // no marker
  };
  for (const std::string& page : pages) {
    for (const bool gzip : {false, true}) {
      for (const bool watched : {false, true}) {
        SCOPED_TRACE(std::to_string(page.size()) + (gzip ? " gzip" : " plain") +
                     (watched ? " watched" : ""));
        Finisher finisher(0);
        Exchange ex;
        if (watched) ex.watcher = &finisher;
        ex.reset();
        const std::string wire = gzip ? gzipOf(page) : page;
        respond(ex, {gzip ? "Content-Encoding: gzip\r\n"
                          : "Content-Length: " + std::to_string(wire.size()) + "\r\n"});
        for (std::size_t at = 0; at < wire.size(); at += 8192) {
          ASSERT_GT(body(ex, wire.substr(at, 8192)), 0U);
        }
        ASSERT_TRUE(ex.body.finish());
        const std::string taken = ex.takeBody();
        ASSERT_EQ(taken.size(), page.size());
        EXPECT_EQ(ex.blocked.result(taken), scrape::isBlocked(page));
      }
    }
  }
}

}  // namespace
}  // namespace rigscout::http
