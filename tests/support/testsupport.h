#pragma once
// What every test folder shares: temporary folders and whole-file reads and writes, and the one
// way tests start programs: run to the end with the output captured, run on a pseudo-terminal,
// or keep running in the background and stopped when the test is done.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rigscout::testsupport {

// ---- Files

// A fresh directory under the system's temporary directory (or under another folder), removed
// with its contents.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);  // throws when it cannot be made there
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// The whole file, byte for byte; "" when it cannot be read.
std::string readFile(const std::string& path);
// Creates or replaces the file with exactly `data`.
void writeFile(const std::string& path, std::string_view data);

// ---- Descriptors

// An open file descriptor, closed when this goes away; -1 when it holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// ---- Child processes
//
// argv[0] is a path, or a bare name looked up in PATH as a shell does. Every child starts with
// SIGPIPE at its default action, whatever this process does with it, and with no descriptor of
// this process beyond the ones set up for it. A program that cannot be started throws
// std::runtime_error.

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // on a terminal: every byte written to it
  std::string err;
  double seconds = 0;  // wall time of the run
};

// How one of the child's descriptors 0, 1 and 2 is set up.
enum class Stream {
  Normal,      // standard input: /dev/null; output and error: a pipe read into RunResult
  Closed,      // not open in the child at all
  ReaderGone,  // output and error: a pipe whose reading end is closed before the child starts
  // Output and error: a non-blocking pipe (shared with the parent, as some runtimes leave one)
  // that is full when the child starts. The parent reads it only once the child has ended or
  // after kFullPipePauseSeconds; RunResult gets what the child wrote, without the filling.
  FullNonBlocking,
};
inline constexpr double kFullPipePauseSeconds = 1.0;

struct Streams {
  Stream in = Stream::Normal;
  Stream out = Stream::Normal;
  Stream err = Stream::Normal;
};

// This process's environment as "NAME=value" entries, for a child that is to inherit it.
std::vector<std::string> inheritedEnvironment();

// Runs `argv` with exactly the environment `env` ("NAME=value" entries), its descriptors set up
// as `streams` says. A run that outlives `killAfterSeconds` is killed (status 128 + SIGKILL).
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              double killAfterSeconds = 60, Streams streams = {});

struct TerminalSize {
  unsigned short columns = 80;
  unsigned short rows = 24;
};

// Runs `argv` with exactly the environment `env` on a new pseudo-terminal of `size`, its
// controlling terminal and its standard input, output and error. The terminal is in raw mode,
// so RunResult::out holds the program's own bytes (no "\n" made "\r\n"); err stays empty.
RunResult runOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        TerminalSize size, double killAfterSeconds = 60);

// Where a background child's standard output goes. Its standard error goes with it into the
// file for ToFile, and to this process's standard error otherwise; its standard input is
// /dev/null.
enum class Output {
  Discarded,  // /dev/null
  Piped,      // a pipe that readFirstLine reads
  ToFile,     // the file Launch::file, created or emptied
};

struct Launch {
  std::vector<std::string> env = inheritedEnvironment();
  Output output = Output::Discarded;
  std::string file{};  // for Output::ToFile
};

// A program running in the background, such as a server a test talks to. When this goes away
// the program is stopped (see stop) and reaped, so no test leaves a process behind.
class Background {
 public:
  explicit Background(const std::vector<std::string>& argv, const Launch& launch = {});
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  Background(Background&&) = delete;
  Background& operator=(Background&&) = delete;

  pid_t pid() const { return pid_; }
  // True once the program has ended (its status is kept until wait or stop reaps it).
  bool ended() const;
  // Waits for the program to end; its exit status, or 128 + signal.
  int wait();
  // Sends SIGTERM, then SIGKILL if the program is still there after kStopGraceSeconds; waits
  // for it and returns its status. Once the program is reaped, returns that status again.
  int stop();
  // With Output::Piped: the program's standard output up to and without its first "\n", read
  // for at most `seconds` or until the program closes it. The pipe is closed afterwards, so a
  // program that writes more to it gets EPIPE.
  std::string readFirstLine(double seconds);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;  // set once reaped
  UniqueFd out_;               // the reading end of the output pipe, with Output::Piped
};
inline constexpr double kStopGraceSeconds = 5.0;

}  // namespace rigscout::testsupport
