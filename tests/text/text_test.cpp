#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/case.h"
#include "text/quote.h"
#include "text/space.h"
#include "text/utf8.h"

namespace rigscout::text {
namespace {

using namespace std::string_literals;

TEST(Utf8, DecodesWithStrictValidity) {
  struct Case {
    std::string in;
    char32_t cp;
    std::size_t len;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"A", 'A', 1, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xFF", kInvalidRune, 1, false},
      {"\xC0\x80", kInvalidRune, 1, false},          // overlong
      {"\xE0\x80\xAF", kInvalidRune, 1, false},      // overlong
      {"\xED\xA0\x80", kInvalidRune, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", kInvalidRune, 1, false},  // above U+10FFFF
      {"\xE2\x82", kInvalidRune, 1, false},          // truncated
      {"\x80", kInvalidRune, 1, false},              // lone continuation
  };
  for (const auto& c : cases) {
    const Rune r = decodeRune(c.in, 0);
    EXPECT_EQ(r.cp, c.cp) << quote(c.in);
    EXPECT_EQ(r.len, c.len) << quote(c.in);
    EXPECT_EQ(r.valid, c.valid) << quote(c.in);
  }
  EXPECT_TRUE(isValidUtf8("plain ascii text that is longer than eight bytes \xC3\xA9"));
  EXPECT_FALSE(isValidUtf8("plain ascii text that is longer than eight bytes \xED\xA0\x80"));
  EXPECT_EQ(runeCount("a\xC3\xA9\xFF\xE2\x82"), 5u);  // a, é, and three invalid bytes
}

TEST(Space, TrimSplitAndJoinUseTheProgramsWhiteSpace) {
  // U+0085, U+00A0, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 are space.
  const std::string spaces =
      " \t\n\v\f\r\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
      "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
  EXPECT_EQ(trimSpace(spaces + "x y" + spaces), "x y");
  EXPECT_EQ(trimSpace(spaces), "");
  // U+200B, U+FEFF and invalid bytes are not white space.
  EXPECT_EQ(trimSpace(" \xE2\x80\x8Bx\xEF\xBB\xBF "), "\xE2\x80\x8Bx\xEF\xBB\xBF");
  EXPECT_EQ(trimSpace(" \xFF "), "\xFF");
  // A trailing multi-byte character whose last byte looks like U+0085's is not trimmed.
  EXPECT_EQ(trimSpace("x\xE2\x80\x85"), "x");      // U+2005 is space
  EXPECT_EQ(trimSpace("x\xC4\x85"), "x\xC4\x85");  // U+0105 is a letter
  EXPECT_EQ(trimSpace("x\xE2\x80\x80\x80"), "x\xE2\x80\x80\x80");  // U+2000, stray byte
  EXPECT_EQ(trimSpace("\x85 x \x85"), "\x85 x \x85");  // a lone continuation byte
  EXPECT_EQ(trimSpace("\xE2\x80 \xC2\xA0"), "\xE2\x80");       // truncated, then spaces

  const std::vector<std::string_view> f = splitFields("  a\xC2\xA0\tb  c\xE3\x80\x80");
  EXPECT_EQ(f, (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(splitFields(" \n ").empty());
  EXPECT_EQ(joinFields(f), "a b c");
  EXPECT_EQ(collapseSpace("  a\xC2\xA0\t b  "), "a b");
  EXPECT_EQ(collapseSpace(""), "");
}

TEST(Case, SimpleMappingOneCharacterToOne) {
  EXPECT_EQ(toLower("AMD Ryzen 5 3600X"), "amd ryzen 5 3600x");
  EXPECT_EQ(toUpper("cpu"), "CPU");
  EXPECT_EQ(toLower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(toLower("\xC4\xB0"), "i");                            // İ maps to plain i
  EXPECT_EQ(toUpper("\xC3\x9F"), "\xC3\x9F");                     // ß has no simple upper
  EXPECT_EQ(toLower("\xE2\x84\xAA"), "k");                        // KELVIN SIGN
  EXPECT_EQ(toLower("A\xFF\xE2\x82Z"), "a\xFF\xE2\x82z");         // invalid bytes copied

  // Every ASCII byte, at every alignment of the eight-byte fast path.
  std::string ascii;
  for (int c = 0; c < 128; ++c) ascii += static_cast<char>(c);
  for (std::size_t shift = 0; shift < 8; ++shift) {
    const std::string in = ascii.substr(shift) + "\xC3\x89" + ascii.substr(0, shift);
    std::string lower;
    std::string upper;
    for (const char c : in) {
      lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    lower.replace(lower.find("\xC3\x89"), 2, "\xC3\xA9");
    EXPECT_EQ(toLower(in), lower) << shift;
    EXPECT_EQ(toUpper(in), upper) << shift;
  }
}

TEST(Quote, EscapesLikeTheMessageFormat) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"Ryzen 3600x", R"("Ryzen 3600x")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x1b\x7f"s, R"("\x01\x1b\x7f")"},
      {"\0"s, R"("\x00")"},
      {"\xFF\xE2\x82", R"("\xff\xe2\x82")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"caf\xC3\xA9 \xE2\x84\xA2 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x84\xA2 \xF0\x9F\x98\x80\""},
      {"\xC2\xA0", R"("\u00a0")"},           // no-break space is not printable
      {"\xC2\x85", R"("\u0085")"},           // C1 control
      {"\xE2\x80\x8B", R"("\u200b")"},       // zero-width space (format)
      {"\xEE\x80\x80", R"("\ue000")"},       // private use
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},  // language tag (format), above the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

TEST(Quote, ReplaceControlsLeavesOnlyHarmlessText) {
  EXPECT_EQ(replaceControls("a\x1b[31mred\x1b[0m\r\n\x7f"), "a?[31mred?[0m???");
  EXPECT_EQ(replaceControls("\xC2\x9B" "2J"), "?2J");  // C1 CSI
  EXPECT_EQ(replaceControls("caf\xC3\xA9 \xC2\xA0 \xFF"), "caf\xC3\xA9 \xC2\xA0 \xFF");
}

}  // namespace
}  // namespace rigscout::text
