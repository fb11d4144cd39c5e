// The real binary's argument handling: streams and exit status, byte for byte. None of these
// command lines reaches the lookup, so nothing is fetched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "subprocess.h"

namespace rigscout::cli {
namespace {

using rigscout::testsupport::run;

TEST(Binary, HelpGoesToStandardOutputWithStatusZero) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"-h", "--cpu", "a", "b"}}) {
    std::vector<std::string> argv = {RIGSCOUT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = run(argv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usageText());
    EXPECT_EQ(r.err, "");
  }
}

TEST(Binary, ArgumentErrorsPrintUsageThenTheErrorLine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "expected exactly one CPU or GPU search query"},
      {{"-h", "--bogus"}, "flag provided but not defined: -bogus"},
      {{"Ryzen", "--cpu"}, "expected exactly one CPU or GPU search query"},
      {{"--cpu", "--gpu", "x"}, "choose only one target: --cpu or --gpu"},
      {{"x"}, "missing target: use --cpu or --gpu"},
      {{"--cpu", "   "}, "query cannot be empty"},
      {{"--cpu=yes", "x"}, R"(invalid boolean value "yes" for -cpu: parse error)"},
      {{"---cpu", "x"}, "bad flag syntax: ---cpu"},
      {{"--CPU", "x"}, "flag provided but not defined: -CPU"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {RIGSCOUT_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = run(argv);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, usageText() + "rigscout: " + c.message + "\n");
  }
}

}  // namespace
}  // namespace rigscout::cli
