// The real binary's argument handling: streams and exit status, byte for byte. None of these
// command lines reaches the lookup, so nothing is fetched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "testsupport.h"

namespace rigscout::cli {
namespace {

using rigscout::testsupport::run;
using rigscout::testsupport::Stream;
using rigscout::testsupport::Streams;

// Help wins over a wrong query count: the third row passes two words after --cpu and still expects
// status 0. It does not win over an unknown flag, as the "-h", "--bogus" row of the next test
// shows.
TEST(Binary, HelpGoesToStandardOutputWithStatusZero) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"-h", "--cpu", "a", "b"}}) {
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
  // Several rows pin which error is reported when more than one could be. "Ryzen", "--cpu" expects
  // the count message, not the missing target: a flag after the query counts as a second query.
  // Flag errors name the flag with one dash, so --CPU is reported as -CPU, while ---cpu is quoted
  // whole as bad syntax.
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
    // The program's path fills argv[0], so the row with empty args still starts the binary, with
    // no arguments at all.
    std::vector<std::string> argv = {RIGSCOUT_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = run(argv);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    // Compared as one string, which fixes the order, usage first, and leaves no room for extra
    // output. The text holds the message, so a mismatch names its case without a label.
    EXPECT_EQ(r.err, usageText() + "rigscout: " + c.message + "\n");
  }
}

// The streams as daemons, scripts and runtimes leave them: the output goes where it can, and the
// exit status is the one the run decides, whatever became of the output.
TEST(Binary, StreamsAsCallersLeaveThem) {
  const std::string usageError = usageText() + "rigscout: missing target: use --cpu or --gpu\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Streams streams;
    int status;
    std::string out;
    std::string err;
  };
  // A write to a pipe without a reader raises SIGPIPE, which by default kills the process, so
  // expecting status 0 or 1 there also proves the program survives it. A full non-blocking pipe
  // must still deliver the whole text: a writer that gave up on EAGAIN would fail those rows.
  const std::vector<Case> cases = {
      {"help into a pipe without a reader", {"--help"}, {.out = Stream::ReaderGone}, 0, "", ""},
      {"usage error into a pipe without a reader", {"x"}, {.err = Stream::ReaderGone}, 1, "", ""},
      {"usage error, neither stream read",
       {"x"},
       {.out = Stream::ReaderGone, .err = Stream::ReaderGone},
       1,
       "",
       ""},
      {"help into a full non-blocking pipe",
       {"--help"},
       {.out = Stream::FullNonBlocking},
       0,
       usageText(),
       ""},
      {"usage error into a full non-blocking pipe",
       {"x"},
       {.err = Stream::FullNonBlocking},
       1,
       "",
       usageError},
      {"help with all three descriptors closed",
       {"--help"},
       {Stream::Closed, Stream::Closed, Stream::Closed},
       0,
       "",
       ""},
      {"usage error with standard input closed", {"x"}, {.in = Stream::Closed}, 1, "", usageError},
  };
  for (const auto& c : cases) {
    // Several rows expect the same empty strings, so only the name tells which one failed.
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {RIGSCOUT_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = run(argv, {}, 60, c.streams);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace rigscout::cli
