/*
 * Checks the command-line front end: what parseArgs accepts, which error it gives for the rest,
 * and the exact text of the usage and error output. The parsing tests are tables whose rows run
 * through parseArgs one by one. A result is either an error or a variant holding Options or
 * HelpRequested, so each test first establishes which of these it has before reading the content.
 * No state passes between tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "cli/args.h"

namespace rigscout::cli {
namespace {

using Args = std::vector<std::string>;

TEST(ParseArgs, AcceptedCommandLines) {
  struct Case {
    Args args;
    Options want;
  };
  // Each row pairs the arguments, without a program name, with the expected target and query. The
  // last two rows trim Unicode white space as well: C2 A0 is U+00A0, C2 85 is U+0085 and E3 80 80
  // is U+3000.
  const std::vector<Case> cases = {
      {{"--cpu", "Ryzen 3600x"}, {"cpu", "Ryzen 3600x"}},
      {{"-cpu", "Ryzen 3600x"}, {"cpu", "Ryzen 3600x"}},
      {{"--gpu", "Radeon RX 6650 XT"}, {"gpu", "Radeon RX 6650 XT"}},
      {{"--help=false", "--cpu", "x"}, {"cpu", "x"}},
      {{"--cpu=false", "--gpu", "x"}, {"gpu", "x"}},
      {{"--cpu=1", "-gpu=F", "x"}, {"cpu", "x"}},
      {{"--gpu", "--gpu=false", "--cpu=TRUE", "x"}, {"cpu", "x"}},  // last occurrence counts
      {{"--cpu", "false"}, {"cpu", "false"}},  // a boolean never takes the next argument
      {{"--cpu", "--", "-x"}, {"cpu", "-x"}},
      {{"--cpu", "-"}, {"cpu", "-"}},
      {{"--cpu", " \t Ryzen  5\xC2\xA0\xC2\x85 "}, {"cpu", "Ryzen  5"}},  // inner spacing kept
      {{"--cpu", "\xE3\x80\x80x\xE3\x80\x80"}, {"cpu", "x"}},
  };
  for (const auto& c : cases) {
    const auto got = parseArgs(c.args);
    // The ASSERT forms leave the test at the first bad row, because the lines after them read a
    // value that would not be there.
    ASSERT_TRUE(got) << ::testing::PrintToString(c.args) << ": " << got.error().text;
    ASSERT_TRUE(std::holds_alternative<Options>(*got));
    EXPECT_EQ(std::get<Options>(*got), c.want) << ::testing::PrintToString(c.args);
  }
}

// Without the help flag, the rows with two queries or with both targets would be errors. In the
// last row --h=0 does not cancel -help, so the two spellings hold separate values.
TEST(ParseArgs, HelpComesBeforeEveryCheckButAfterTheFlagParse) {
  for (const Args& args : std::vector<Args>{{"-h"},
                                            {"--help"},
                                            {"-h", "--cpu", "a", "b"},
                                            {"--help=true", "--cpu", "--gpu"},
                                            {"-help", "--h=0"}}) {
    const auto got = parseArgs(args);
    ASSERT_TRUE(got) << ::testing::PrintToString(args);
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(*got)) << ::testing::PrintToString(args);
  }
}

TEST(ParseArgs, Errors) {
  struct Case {
    Args args;
    std::string want;
  };
  // The rows also fix which error wins: no arguments at all reports the query count, not the
  // missing target. In the "Ryzen" row the --cpu after the query counts as a second query, not as
  // a flag. The argument "-h=\x1b" holds a real escape byte, while the raw string expects its
  // four-character quoted form.
  const std::vector<Case> cases = {
      {{}, "expected exactly one CPU or GPU search query"},
      {{"--cpu"}, "expected exactly one CPU or GPU search query"},
      {{"--cpu", "a", "b"}, "expected exactly one CPU or GPU search query"},
      {{"Ryzen", "--cpu"}, "expected exactly one CPU or GPU search query"},
      {{"--cpu", "--gpu", "x"}, "choose only one target: --cpu or --gpu"},
      {{"x"}, "missing target: use --cpu or --gpu"},
      {{"--cpu=0", "x"}, "missing target: use --cpu or --gpu"},
      {{"--cpu", "   "}, "query cannot be empty"},
      {{"--cpu", ""}, "query cannot be empty"},
      {{"--cpu=yes", "x"}, R"(invalid boolean value "yes" for -cpu: parse error)"},
      {{"--cpu=", "x"}, R"(invalid boolean value "" for -cpu: parse error)"},
      {{"-h=\x1b", "x"}, R"(invalid boolean value "\x1b" for -h: parse error)"},
      {{"---cpu", "x"}, "bad flag syntax: ---cpu"},
      {{"--=x", "x"}, "bad flag syntax: --=x"},
      {{"-=", "x"}, "bad flag syntax: -="},
      {{"--CPU", "x"}, "flag provided but not defined: -CPU"},
      {{"--bogus=1", "x"}, "flag provided but not defined: -bogus"},
      {{"-h", "--bogus"}, "flag provided but not defined: -bogus"},  // the parse fails first
  };
  for (const auto& c : cases) {
    const auto got = parseArgs(c.args);
    ASSERT_FALSE(got) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.error().text, c.want) << ::testing::PrintToString(c.args);
  }
}

TEST(Usage, IsTheSevenFixedLines) {
  // The literals join into one string, so the blank line and the final newline are compared too.
  EXPECT_EQ(usageText(),
            "Usage:\n"
            "  rigscout --cpu \"Ryzen 3600x\"\n"
            "  rigscout --gpu \"Radeon RX 6650 XT\"\n"
            "\n"
            "Options:\n"
            "  --cpu  Search PassMark CPU benchmarks\n"
            "  --gpu  Search PassMark GPU benchmarks\n");
}

TEST(ErrorLine, PrefixesAndNeutralisesControls) {
  EXPECT_EQ(errorLine(Error{"query cannot be empty"}), "rigscout: query cannot be empty\n");
  // ESC and BEL each become '?', which leaves the rest of the terminal sequence as plain text.
  EXPECT_EQ(errorLine(Error{"https://x returned 500 \x1b]0;pwned\a"}),
            "rigscout: https://x returned 500 ?]0;pwned?\n");
}

}  // namespace
}  // namespace rigscout::cli
