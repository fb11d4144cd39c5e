// The status line's drawing, on a pipe with a clock of the test's own: when it appears, how
// often it is drawn again, what erasing leaves, and the text cut to the terminal's width.

#include "cli/status_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace rigscout::cli {
namespace {

using namespace std::chrono_literals;
using Clock = StatusLine::Clock;

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
  }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  Pipe(Pipe&&) = delete;
  Pipe& operator=(Pipe&&) = delete;
  int writeEnd() const { return fds_[1]; }
  // What was written since the last call.
  std::string take() {
    std::string out;
    char buf[512];
    ssize_t n = 0;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(StatusLine, AppearsAfterASecondRedrawsSparinglyAndErasesItself) {
  Pipe pipe;
  StatusLine line(pipe.writeEnd(), 0);
  const Clock::time_point t0{};
  const std::string list = "www.cpubenchmark.net/cpu-list/all";

  line.waiting(list, t0);
  line.waiting(list, t0 + 999ms);
  EXPECT_EQ(pipe.take(), "");  // a fast page shows nothing
  line.waiting(list, t0 + 1000ms);
  EXPECT_EQ(pipe.take(), "\rrigscout: waiting for " + list + " (1 s)\x1b[K");
  line.waiting(list, t0 + 1900ms);
  EXPECT_EQ(pipe.take(), "");  // the same text is not drawn again
  line.waiting(list, t0 + 2000ms);
  EXPECT_EQ(pipe.take(), "\rrigscout: waiting for " + list + " (2 s)\x1b[K");

  // A new page: its own seconds, drawn at once but not more often than every 250 ms.
  line.waiting("www.cpubenchmark.net/cpu.php", t0 + 2100ms);
  EXPECT_EQ(pipe.take(), "");
  line.waiting("www.cpubenchmark.net/cpu.php", t0 + 2250ms);
  EXPECT_EQ(pipe.take(), "\rrigscout: waiting for www.cpubenchmark.net/cpu.php (0 s)\x1b[K");

  line.erase();
  EXPECT_EQ(pipe.take(), "\r\x1b[K");
  line.waiting(list, t0 + 9s);
  line.erase();
  EXPECT_EQ(pipe.take(), "");  // nothing after the erasure, and nothing to erase twice
}

TEST(StatusLine, NeverShownLeavesNoBytes) {
  Pipe pipe;
  StatusLine line(pipe.writeEnd(), 80);
  line.waiting("www.videocardbenchmark.net/gpu_list.php", Clock::time_point{});
  line.erase();
  EXPECT_EQ(pipe.take(), "");
}

TEST(StatusLine, TextIsMadeSafeAndCutToTheWidth) {
  struct Case {
    std::string page;
    long long seconds;
    std::size_t columns;
    std::string text;
  };
  const Case cases[] = {
      {"host/path", 3, 0, "rigscout: waiting for host/path (3 s)"},
      {"host/path", 3, 38, "rigscout: waiting for host/path (3 s)"},  // exactly fits
      {"host/path", 3, 37, "rigscout: waiting for host/path (3 s"},
      {"h\x1b]0;x\a/p", 12, 0, "rigscout: waiting for h?]0;x?/p (12 s)"},
      // Cut by characters, never inside one: "é" is two bytes.
      {"\xc3\xa9\xc3\xa9", 1, 25, "rigscout: waiting for \xc3\xa9\xc3\xa9"},
      {"\xc3\xa9\xc3\xa9", 1, 24, "rigscout: waiting for \xc3\xa9"},
      {"x", 1, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page + " / " + std::to_string(c.columns));
    EXPECT_EQ(statusText(c.page, c.seconds, c.columns), c.text);
  }
}

}  // namespace
}  // namespace rigscout::cli
