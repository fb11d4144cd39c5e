// The status line the real binary shows on a terminal while a page is slow, run on a
// pseudo-terminal the way a user's shell runs it (standard output and error both on it), and
// the same slow run into pipes, which must get exactly the bytes of a fast run.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace rigscout::e2e {
namespace {

const std::string kGpuList = std::string("https://") + kGpuHost + "/gpu_list.php";
const std::string kWaitingForList =
    std::string("rigscout: waiting for ") + kGpuHost + "/gpu_list.php";
constexpr std::string_view kErase = "\r\x1b[K";

// Runs RIGSCOUT_BINARY on a new pseudo-terminal, 100 columns wide, with standard input, output
// and error on it and exactly the environment `env`; RunResult::out holds every byte written to
// the terminal, the program's own (no "\n" made "\r\n").
RunResult runOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv = {RIGSCOUT_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runOnTerminal(argv, env, {.columns = 100, .rows = 30});
}

// What a terminal shows after `bytes`: printable bytes overwrite at the cursor, "\r" goes to
// the line's start, "\n" to the next line, ESC [ K erases to the end of the line.
std::string screen(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string& line = lines.back();
    const char c = bytes[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
      line.resize(std::min(line.size(), col));
      i += 2;
    } else {
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = c;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::vector<std::string> withTerm(std::vector<std::string> env, const char* term) {
  if (term != nullptr) env.push_back(std::string("TERM=") + term);
  return env;
}

SiteOptions slowList(const std::string& response) {
  SiteOptions o;
  o.overrides = R"({"routes": {")" + kGpuList + R"(": )" + response + "}}";
  return o;
}

// A list that takes 2.5 s: the line appears after the first second, names the page, counts the
// seconds, and is gone before the report or the error line, which then stand exactly as they
// stand in a pipe.
TEST(Terminal, StatusLineWhileAPageIsSlowIsGoneAtTheEnd) {
  struct Case {
    const char* name;
    std::string response;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"report", R"({"file": "gpu_list.html", "delay": 2.5})", {"--gpu", "Radeon RX 6650 XT"}},
      {"error",
       R"({"file": "not_found.html", "status": 404, "delay": 2.5})",
       {"--gpu", "Radeon RX 6650 XT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSite site(slowList(c.response));
    const RunResult piped = runRigscout(c.args, withTerm(site.env(), "xterm"));
    const RunResult tty = runOnTerminal(c.args, withTerm(site.env(), "xterm"));
    EXPECT_EQ(tty.status, piped.status);
    // Drawn from the start of the line, first at one second, again at two.
    EXPECT_EQ(tty.out.rfind("\r" + kWaitingForList + " (1 s)\x1b[K", 0), 0u) << tty.out;
    EXPECT_NE(tty.out.find("\r" + kWaitingForList + " (2 s)\x1b[K"), std::string::npos) << tty.out;
    // Erased once, and everything after the erasure is what a pipe gets.
    const std::size_t erased = tty.out.find(kErase.data(), 0, kErase.size());
    const std::size_t lastDraw = tty.out.rfind("\x1b[K");
    ASSERT_NE(erased, std::string::npos);
    EXPECT_EQ(lastDraw, erased + 1) << tty.out;
    EXPECT_EQ(tty.out.substr(erased + kErase.size()), piped.out + piped.err);
    EXPECT_EQ(screen(tty.out), screen(piped.out + piped.err));
  }
}

// No status line where nobody can take it back: a pipe (whatever TERM says), and a terminal
// whose TERM is dumb or unset. The slow run writes exactly the bytes of a fast one.
TEST(Terminal, NoStatusLineInAPipeOrOnADumbTerminal) {
  const std::vector<std::string> args = {"--gpu", "Radeon RX 6650 XT"};
  FakeSite fast;
  const RunResult plain = runRigscout(args, fast.env());
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(plain.err, "");
  FakeSite slow(slowList(R"({"file": "gpu_list.html", "delay": 1.6})"));

  const RunResult piped = runRigscout(args, withTerm(slow.env(), "xterm"));
  EXPECT_EQ(piped.out, plain.out);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);

  for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term ? term : "TERM unset");
    const RunResult tty = runOnTerminal(args, withTerm(slow.env(), term));
    EXPECT_EQ(tty.out, plain.out);
    EXPECT_EQ(tty.status, 0);
  }
}

}  // namespace
}  // namespace rigscout::e2e
