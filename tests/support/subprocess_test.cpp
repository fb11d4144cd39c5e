// The child-process runner on the edges the other tests rely on without trying: a run past its
// time limit, a program found on PATH or not at all, the terminal a run gets, and a background
// program that will not stop when asked.
#include <csignal>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport.h"

namespace rigscout::testsupport {
namespace {

TEST(Run, StatusOutputAndTheTimeLimit) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    double killAfter;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"both streams and the exit status",
       {"/bin/sh", "-c", "printf out; printf err >&2; exit 3"},
       60,
       3,
       "out",
       "err"},
      {"a bare name is looked up in PATH", {"sh", "-c", "printf found"}, 60, 0, "found", ""},
      // The output written before the kill is kept.
      {"killed at its limit",
       {"/bin/sh", "-c", "printf early; exec sleep 60"},
       0.3,
       128 + SIGKILL,
       "early",
       ""},
      {"killed by a signal of its own",
       {"/bin/sh", "-c", "kill -TERM $$"},
       60,
       128 + SIGTERM,
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.argv, inheritedEnvironment(), c.killAfter);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // A descendant that keeps the output open does not hold the run past its limit.
  const RunResult left =
      run({"/bin/sh", "-c", "sleep 600 & echo $!; exec sleep 60"}, inheritedEnvironment(), 0.3);
  EXPECT_EQ(left.status, 128 + SIGKILL);
  ASSERT_FALSE(left.out.empty());
  kill(std::stoi(left.out), SIGKILL);

  EXPECT_THROW(run({"/nonexistent/program"}), std::runtime_error);
  EXPECT_THROW(run({"no-such-program-anywhere"}, inheritedEnvironment()), std::runtime_error);
}

// The terminal is the child's controlling terminal (/dev/tty opens) and its descriptors 0 to 2,
// of the size asked for, in raw mode: "\n" reaches the parent as it was written.
TEST(Run, OnATerminal) {
  const RunResult r = runOnTerminal(
      {"/bin/sh", "-c", "test -t 0 && test -t 1 && test -t 2 && : </dev/tty && stty size"},
      inheritedEnvironment(), {.columns = 100, .rows = 30});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "30 100\n");
  EXPECT_EQ(r.err, "");
}

TEST(Background, FirstLineAndOutputFile) {
  Background piped({"/bin/sh", "-c", "printf 'PORT 1234\\nmore\\n'; exec sleep 60"},
                   {.output = Output::Piped});
  EXPECT_EQ(piped.readFirstLine(10), "PORT 1234");
  EXPECT_FALSE(piped.ended());
  EXPECT_EQ(piped.stop(), 128 + SIGTERM);
  EXPECT_EQ(piped.stop(), 128 + SIGTERM) << "stopped once, the status stays";

  Background silent({"/bin/sh", "-c", "exit 0"}, {.output = Output::Piped});
  EXPECT_EQ(silent.readFirstLine(10), "") << "the program closed its output without a line";
  EXPECT_EQ(silent.wait(), 0);

  TempDir dir;
  Background logged({"/bin/sh", "-c", "echo out; echo err >&2; exit 4"},
                    {.output = Output::ToFile, .file = dir.file("log")});
  EXPECT_EQ(logged.wait(), 4);
  EXPECT_EQ(readFile(dir.file("log")), "out\nerr\n");
}

// A program that ignores SIGTERM is killed once the grace period is over and reaped, so the
// test ends instead of waiting for it.
TEST(Background, AProgramThatIgnoresTermIsKilled) {
  Background stubborn({"/bin/sh", "-c", "trap '' TERM; echo ready; exec sleep 600"},
                      {.output = Output::Piped});
  ASSERT_EQ(stubborn.readFirstLine(10), "ready");
  EXPECT_EQ(stubborn.stop(), 128 + SIGKILL);
}

}  // namespace
}  // namespace rigscout::testsupport
