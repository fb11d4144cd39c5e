/*
 * Checks how Pattern matches, iterates and replaces, and what quoteMeta, quote and a failed
 * construction give. The matching tests build a Pattern from a string, run it on bytes that may
 * not be valid UTF-8, and compare the captured bytes with the expected ones. Iteration goes
 * through allGroup, which collects one group from successive matches. The last two tests need a
 * child process, because what they look for would end the test program itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/pattern.h"
#include "text/quote.h"

#if RIGSCOUT_RE2_ABSEIL
#include <absl/synchronization/mutex.h>

#include <cstdlib>
#endif

namespace rigscout::text {
namespace {

using namespace std::string_literals;

// Group 0 is the whole match, and higher numbers are the parentheses. The views passed to the
// callback are copied into strings, so the result does not depend on their lifetime.
std::vector<std::string> allGroup(const Pattern& p, std::string_view text, int group) {
  std::vector<std::string> out;
  p.forEach(text, group, [&](std::span<const std::string_view> g) {
    out.emplace_back(g[static_cast<std::size_t>(group)]);
  });
  return out;
}

TEST(Pattern, FirstGroupOfTheLeftmostMatch) {
  struct Case {
    std::string pattern;
    std::string text;
    std::string want;
  };
  // An empty result has several causes: no match at all, a pattern without a group, or a group
  // that took no part. firstGroup alone does not tell them apart.
  const std::vector<Case> cases = {
      {"a(b+)", "xxabbbab", "bbb"},
      {"a(b+)", "none", ""},
      {"ab", "ab", ""},                        // no group
      {"a(x)?b", "ab", ""},                    // group took no part
      {"(?is)<h1[^>]*>(.*?)</h1>", "<H1 class=x>Ti\ntle</h1></h1>", "Ti\ntle"},
      {"(a|ab)(c|bcd)", "abcd", "a"},          // leftmost-first, not longest
      {"(?i)(k)", "\xE2\x84\xAA", "\xE2\x84\xAA"},  // simple case folding: KELVIN SIGN
      {R"(x(\s+)y)", "x \t\n\f\ry", " \t\n\f\r"},
      {R"(x(\s*)y)", "x\vy", ""},              // \v is not \s
      {R"((\d+))", "\xD9\xA3" "42", "42"},     // \d is ASCII only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pattern(c.pattern).firstGroup(c.text), c.want) << c.pattern << " on " << quote(c.text);
  }
}

TEST(Pattern, InvalidBytesAreSingleCharactersAndGroupsKeepTheOriginalBytes) {
  struct Case {
    std::string pattern;
    std::string text;
    std::string want;
  };
  // An invalid byte counts as one character in a repetition. Four \xFF bytes between a and b
  // therefore exceed {1,3} and nothing matches, while \xC3\xA9\xFF is exactly two.
  const std::vector<Case> cases = {
      {"(?s)a(.)b", "a\xFF" "b", "\xFF"},
      {"(?s)a(..)b", "a\xE2\x82" "b", "\xE2\x82"},          // truncated sequence: two characters
      {"(?s)a(...)b", "a\xED\xA0\x80" "b", "\xED\xA0\x80"},  // encoded surrogate: three
      {"a([^>]+)b", "a\xC0\x80" "b", "\xC0\x80"},            // overlong: two, negated class
      {"<([^\"']*)>", "<x\xF4\x90\x80\x80y>", "x\xF4\x90\x80\x80y"},
      {"a(.{1,3})b", "a\xFF\xFF\xFF" "b", "\xFF\xFF\xFF"},   // counted in characters
      {"a(.{1,3})b", "a\xFF\xFF\xFF\xFF" "b", ""},
      {"a(.{2})b", "a\xC3\xA9\xFF" "b", "\xC3\xA9\xFF"},     // é is one character
      {"(?s)x(.*?)y", "x\xFF\xC3\xA9\xE2y", "\xFF\xC3\xA9\xE2"},
      {"(b)", "\xFF" "b", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pattern(c.pattern).firstGroup(c.text), c.want) << c.pattern << " on " << quote(c.text);
  }
}

TEST(Pattern, FindAllIsSuccessiveAndNonOverlapping) {
  // The optional quotes and the x stay outside group 1, so '1,234' yields 1,234 and x-3 yields -3.
  const Pattern num(R"(['"]?(-?(?:\d{1,3},)*\d+(?:\.\d+)?)['"]?)");
  EXPECT_EQ(allGroup(num, "'1,234', 56, \"7.5\", x-3", 1),
            (std::vector<std::string>{"1,234", "56", "7.5", "-3"}));
  // Matches start at offsets 0 and 2; the fifth a is left over.
  EXPECT_EQ(allGroup(Pattern("aa"), "aaaaa", 0), (std::vector<std::string>{"aa", "aa"}));
  // Empty matches: one at each position not directly behind a previous match.
  EXPECT_EQ(allGroup(Pattern("a*"), "baaac", 0), (std::vector<std::string>{"", "aaa", ""}));
  // The empty matches fall at offsets 0, 1 and 3, the end; none falls inside the two-byte é.
  EXPECT_EQ(allGroup(Pattern("x*"), "\xFF\xC3\xA9", 0), (std::vector<std::string>{"", "", ""}));
}

TEST(Pattern, ReplaceAllWithTemplate) {
  const Pattern letterNumber("([a-z])([0-9])");
  EXPECT_EQ(letterNumber.replaceAll("a1b2", "$1 $2"), "a 1b 2");
  // Only x6 is a letter followed by a digit; 0x is the other way round and stays joined.
  EXPECT_EQ(letterNumber.replaceAll("rx6650xt", "$1 $2"), "rx 6650xt");
  // The invalid byte and é form one run with the negated class, so a single space replaces both.
  EXPECT_EQ(Pattern("[^a-z0-9]+").replaceAll("i5 2.50\xFF\xC3\xA9ghz", " "), "i5 2 50 ghz");
  // Group 2 took no part and expands to nothing, and $$ gives one dollar sign.
  EXPECT_EQ(Pattern("(a)(x)?").replaceAll("ab", "[$2|$1|$$]"), "[|a|$]b");
  EXPECT_EQ(Pattern("z").replaceAll("", "y"), "");
}

TEST(Pattern, QuoteMetaMakesAnyTextLiteral) {
  EXPECT_EQ(quoteMeta("/cpu.php"), R"(/cpu\.php)");
  EXPECT_EQ(quoteMeta(R"(\.+*?()|[]{}^$)"), R"(\\\.\+\*\?\(\)\|\[\]\{\}\^\$)");
  const std::string nasty = "a.b(c|d)*[e]{2}^$\\?+";
  const Pattern p("x(" + quoteMeta(nasty) + ")y");
  EXPECT_EQ(p.firstGroup("x" + nasty + "y"), nasty);
  // This text differs only in having X where the literal has a dot, so an unescaped dot would
  // match it.
  EXPECT_EQ(p.firstGroup("xaXb(c|d)*[e]{2}^$\\?+y"), "");
}

TEST(PatternDeathTest, InvalidPatternStopsTheProgramNamingIt) {
  // The second argument is itself a regular expression matched against the child's error output,
  // hence the escaped parenthesis.
  EXPECT_DEATH(Pattern("a(b"), "invalid pattern \"a\\(b\"");
}

// abseil's lock-cycle check, on in a build of abseil without NDEBUG, aborts the process when
// two of its Mutexes are taken in both orders. Built patterns leave it off.
TEST(Pattern, AbseilsLockCycleCheckIsOffOnceAPatternIsBuilt) {
#if RIGSCOUT_RE2_ABSEIL
  // The pattern is built before the mutexes are locked in opposite orders, since building it is
  // what turns the check off. Were the check on, the child would abort and not reach exit status
  // 0.
  EXPECT_EXIT(
      {
        const Pattern p("a(b)");
        (void)p.groups();
        absl::Mutex first;
        absl::Mutex second;
        {
          const absl::MutexLock a(&first);
          const absl::MutexLock b(&second);
        }
        {
          const absl::MutexLock b(&second);
          const absl::MutexLock a(&first);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
#else
  GTEST_SKIP() << "this RE2 is not built on abseil";
#endif
}

}  // namespace
}  // namespace rigscout::text
