// The body reader's gzip decoding against zlib's inflate, the plain form of the same rules:
// members one after another, the decoded body cut silently at the cap, a corrupt or cut-short
// stream a failure. Streams made by zlib at every level and strategy, with every optional
// header field, then mutated, each fed whole and in small pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/body.h"
#include "pagegen/rng.h"
#include "pagegen/zlib_reference.h"

namespace rigscout::http {
namespace {

namespace gen = rigscout::pagegen;

// What reading a body gives: the text, or no text for a read failure.
using Outcome = std::optional<std::string>;

// The plain form: zlib, the whole stream at once.
Outcome plainGunzip(std::string_view in) { return gen::zlibGunzip(in, kBodyCap); }

// The body reader, fed in pieces of `piece` bytes (0: whole) as the network would.
Outcome readGzip(std::string_view in, std::size_t piece) {
  BodyReader r;
  r.start(true, in.size());
  if (piece == 0) piece = std::max<std::size_t>(in.size(), 1);
  for (std::size_t pos = 0; pos < in.size(); pos += piece) {
    if (!r.write(in.data() + pos, std::min(piece, in.size() - pos))) {
      if (r.full()) return r.take();
      EXPECT_FALSE(r.status());
      return std::nullopt;
    }
  }
  if (!r.finish()) return std::nullopt;
  return r.take();
}

// One gzip member of `text` made by zlib.
std::string gzipOf(std::string_view text, int level, int strategy, gen::GzipFields fields = {}) {
  std::optional<std::string> member = gen::zlibGzip(text, level, strategy, fields);
  EXPECT_TRUE(member.has_value());
  return member.value_or("");
}

// Page-like text: markup, words and figures, some of it repeated.
std::string pageText(gen::Rng& r, std::size_t bytes) {
  constexpr std::array<std::string_view, 10> pieces = {
      "<tr><td><a href=\"/cpu.php?cpu=A&amp;id=1\">",
      "AMD Ryzen 5 3600X",
      "</a></td><td>",
      "17,762",
      "\n",
      "$240.10*",
      "\xC3\xA9\xFF",
      "Intel Core i7",
      " ",
      "</td></tr>"};
  std::string s;
  while (s.size() < bytes) {
    if (r.percent(20)) {
      s += static_cast<char>(r.below(256));
    } else {
      s += r.pick(pieces);
    }
  }
  s.resize(bytes);
  return s;
}

void expectSame(std::string_view stream, const std::string& what) {
  const Outcome want = plainGunzip(stream);
  for (const std::size_t piece :
       {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    // Byte by byte only where that stays quick.
    if (piece == 1 && stream.size() > 20000) continue;
    const Outcome got = readGzip(stream, piece);
    ASSERT_EQ(got.has_value(), want.has_value()) << what << ", pieces of " << piece;
    if (want) {
      ASSERT_TRUE(*got == *want) << what << ", pieces of " << piece;
    }
  }
}

TEST(BodyGzip, WellFormedStreamsGiveZlibsText) {
  gen::Rng r(5);
  const std::array<int, 5> strategies = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                         Z_FIXED};
  for (const std::size_t size : {0, 1, 100, 5000, 70000, 300000}) {
    const std::string text = pageText(r, size);
    for (const int level : {0, 1, 6, 9}) {
      for (const int strategy : strategies) {
        const gen::GzipFields h{r.percent(50), r.percent(50), r.percent(50), r.percent(50)};
        const std::string one = gzipOf(text, level, strategy, h);
        const std::string what = "size " + std::to_string(size) + " level " +
                                 std::to_string(level) + " strategy " + std::to_string(strategy);
        ASSERT_EQ(readGzip(one, 0), text) << what;
        expectSame(one, what);
        expectSame(one + gzipOf("and a second member", level, strategy), what + ", twice");
      }
    }
  }
}

// Every way a stream can go wrong in transit or at its source: cut anywhere, bytes flipped
// anywhere (header, flags, data, checksum, length), bytes added after a member.
TEST(BodyGzip, DamagedStreamsFailOrReadAsZlibReadsThem) {
  gen::Rng r(23);
  std::size_t failures = 0;
  std::size_t cases = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string text = pageText(r, r.below(3000));
    const gen::GzipFields h{r.percent(30), r.percent(30), r.percent(30), r.percent(30)};
    const std::string good = gzipOf(text, static_cast<int>(r.below(10)),
                                    r.percent(20) ? Z_FIXED : Z_DEFAULT_STRATEGY, h);
    std::vector<std::string> damaged;
    for (int k = 0; k < 6; ++k) damaged.push_back(good.substr(0, r.below(good.size())));
    for (int k = 0; k < 20; ++k) {
      std::string s = good;
      const std::size_t flips = 1 + r.below(3);
      for (std::size_t f = 0; f < flips; ++f) {
        // Often near either end, where the header, the checksum and the length stand.
        std::size_t at = r.below(s.size());
        if (r.percent(30)) at = r.below(std::min<std::size_t>(s.size(), 12));
        if (r.percent(30)) at = s.size() - 1 - r.below(std::min<std::size_t>(s.size(), 8));
        s[at] = static_cast<char>(s[at] ^ (1 << r.below(8)));
      }
      damaged.push_back(s);
    }
    damaged.push_back(good + std::string(1 + r.below(20), '\0'));
    damaged.push_back(good + "\x1f");
    damaged.push_back(good + "\x1f\x8b\x08");
    damaged.push_back(good + "junk after the stream");
    for (const std::string& s : damaged) {
      expectSame(s, "damaged stream " + std::to_string(cases));
      failures += plainGunzip(s).has_value() ? 0 : 1;
      ++cases;
    }
  }
  // Most damage must be caught, or the cases mean little.
  EXPECT_GT(failures, cases * 3 / 4) << failures << " of " << cases;
}

TEST(BodyGzip, TheCapCutsTheDecodedBodySilently) {
  std::string text(kBodyCap + 5000, 'a');
  for (std::size_t i = 0; i < text.size(); i += 977) text[i] = static_cast<char>('b' + i % 20);
  const std::string stream = gzipOf(text, 6, Z_DEFAULT_STRATEGY);
  const Outcome got = readGzip(stream, 16384);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(*got == text.substr(0, kBodyCap));
  expectSame(stream, "over the cap");
  // What follows the cap is never looked at, damaged or not.
  expectSame(stream.substr(0, stream.size() - 4), "over the cap, cut short");
  const std::string exact = gzipOf(text.substr(0, kBodyCap), 1, Z_DEFAULT_STRATEGY);
  expectSame(exact, "exactly the cap");
  expectSame(exact + "junk", "exactly the cap, then junk");
}

TEST(BodyPlain, BytesAreKeptAsSentUpToTheCap) {
  for (const std::optional<std::size_t> announced :
       {std::optional<std::size_t>(), std::optional<std::size_t>(3), std::optional(kBodyCap * 2)}) {
    BodyReader r;
    r.start(false, announced);
    EXPECT_TRUE(r.write("abc", 3));
    EXPECT_TRUE(r.write("\x1f\x8b", 2));
    EXPECT_TRUE(r.finish());
    EXPECT_EQ(r.take(), "abc\x1f\x8b");
  }
  BodyReader r;
  r.start(false, std::nullopt);
  const std::string block(1 << 20, 'x');
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(r.write(block.data(), block.size() - (i == 9)));
  EXPECT_FALSE(r.write("yz", 2));
  EXPECT_TRUE(r.full());
  const std::string body = r.take();
  EXPECT_EQ(body.size(), kBodyCap);
  EXPECT_EQ(body.back(), 'y');
}

// A long body's room is set up beside the transfer; a body longer than it was announced moves
// out of that room, and one announced longer than it turns out stays short.
TEST(BodyPlain, ALongBodyIsKeptWhateverItsAnnouncedLength) {
  const std::string block(64 << 10, 'x');
  for (const std::size_t announced : {std::size_t{2} << 20, std::size_t{8} << 20}) {
    for (const std::size_t blocks : {std::size_t{1}, std::size_t{16}, std::size_t{80}}) {
      BodyReader r;
      r.start(false, announced);
      for (std::size_t i = 0; i < blocks; ++i) {
        ASSERT_TRUE(r.write(block.data(), block.size() - (i % 7)));
      }
      ASSERT_TRUE(r.finish());
      const std::string body = r.take();
      std::size_t want = 0;
      for (std::size_t i = 0; i < blocks; ++i) want += block.size() - (i % 7);
      EXPECT_EQ(body.size(), want) << announced << " " << blocks;
      EXPECT_EQ(body.find_first_not_of('x'), std::string::npos);
    }
  }
  // Started again before the room of the last body was set up.
  BodyReader r;
  r.start(false, std::size_t{8} << 20);
  r.start(false, std::size_t{4} << 20);
  ASSERT_TRUE(r.write("abc", 3));
  EXPECT_EQ(r.take(), "abc");
}

// The pages' thread started ahead of the body (expectLong): taken up by the long body that follows,
// plain or gzip-coded, announced or not, and by no short one; a reader that has used it starts
// another for its next long body.
TEST(BodyPlain, APagerStartedAheadServesWhateverBodyFollows) {
  const std::string block(64 << 10, 'x');
  const std::string gzipped = gzipOf(std::string(3 << 20, 'x'), 1, Z_DEFAULT_STRATEGY);
  BodyReader r;
  for (const bool ahead : {true, false, true, true}) {
    for (const std::optional<std::size_t> announced :
         {std::optional<std::size_t>(), std::optional<std::size_t>(3 << 20)}) {
      if (ahead) r.expectLong();
      r.start(false, announced);
      for (int i = 0; i < 48; ++i) ASSERT_TRUE(r.write(block.data(), block.size()));
      ASSERT_TRUE(r.finish());
      const std::string body = r.take();
      EXPECT_EQ(body.size(), std::size_t{3} << 20) << ahead;
      EXPECT_EQ(body.find_first_not_of('x'), std::string::npos) << ahead;
    }
    if (ahead) r.expectLong();
    r.start(true, std::nullopt);
    ASSERT_TRUE(r.write(gzipped.data(), gzipped.size()));
    ASSERT_TRUE(r.finish());
    const std::string body = r.take();
    EXPECT_EQ(body.size(), std::size_t{3} << 20) << ahead;
    EXPECT_EQ(body.find_first_not_of('x'), std::string::npos) << ahead;
  }
  // Started ahead for a short body, then the reader goes with the thread unused.
  BodyReader s;
  s.expectLong();
  s.expectLong();
  s.start(false, 3);
  ASSERT_TRUE(s.write("abc", 3));
  EXPECT_EQ(s.take(), "abc");
}

// The pages the body's room is given advice for: only whole ones, and none where the room holds
// no whole page, wherever it lies.
TEST(BodyRoom, AdviceCoversOnlyWholePages) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  const struct {
    std::uintptr_t address;
    std::size_t from, to, unit, first, last;
  } cases[] = {
      {0x10000, 0, 3 * kPage, kPage, 0, 3 * kPage},  // aligned
      {0x10010, 0, 3 * kPage, kPage, kPage - 0x10, 2 * kPage + kPage - 0x10},
      {0x200010, kHuge, 10 << 20, kHuge, 2 * kHuge - 0x10, 5 * kHuge - 0x10},
      {0x200010, 0, 4 * kHuge, kHuge, kHuge - 0x10, 4 * kHuge - 0x10},
      {0x10010, 0, 100, kPage, 0, 0},       // a short room within one page
      {0x10010, kHuge, 5000, kHuge, 0, 0},  // a room shorter than where the advice begins
      {0x201000, kHuge, 3 * kHuge, kHuge, 2 * kHuge - 0x1000, 3 * kHuge - 0x1000},
  };
  for (const auto& c : cases) {
    const auto [first, last] = wholePages(c.address, c.from, c.to, c.unit);
    EXPECT_EQ(first, c.first) << std::hex << c.address << " " << c.from << " " << c.to;
    EXPECT_EQ(last, c.last) << std::hex << c.address << " " << c.from << " " << c.to;
  }
}

}  // namespace
}  // namespace rigscout::http
