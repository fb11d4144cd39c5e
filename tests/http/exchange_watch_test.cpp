// What a BodyWatcher is promised by the fetcher's callbacks: the bytes of a view stay where they
// are until release, which comes before the body moves, before another body starts and before
// the page is taken. The callbacks are called here as libcurl calls them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "http/exchange.h"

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

}  // namespace
}  // namespace rigscout::http
