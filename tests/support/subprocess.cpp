// Child processes for the tests: the one spawn they all go through, the descriptors each kind of
// run gives the child, reading its output without letting a pipe fill up, the time limit, and
// stopping a background program at the end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <thread>

#include "testsupport.h"

extern char** environ;  // NOLINT: POSIX

namespace rigscout::testsupport {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(Clock::time_point from, double seconds) {
  return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// argv/envp arrays that point into `strings`, which must outlive them.
std::vector<char*> cArray(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int decodeStatus(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// True once `pid` has ended; it is not reaped.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits for `pid` to end and reaps it; its exit status, or 128 + signal.
int reap(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return decodeStatus(wstatus);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A pipe whose ends this process does not pass on; the spawn gives the child its end.
Pipe makePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

void check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + " failed: " + std::strerror(rc));
}

// The file actions and attributes of one posix_spawnp call, released with this. The child
// starts with SIGPIPE at its default action.
class Spawn {
 public:
  Spawn() {
    check(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init");
    if (const int rc = posix_spawnattr_init(&attr_); rc != 0) {
      posix_spawn_file_actions_destroy(&actions_);
      check(rc, "posix_spawnattr_init");
    }
  }
  ~Spawn() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;
  Spawn(Spawn&&) = delete;
  Spawn& operator=(Spawn&&) = delete;

  void open(int target, const std::string& path, int flags) {
    check(posix_spawn_file_actions_addopen(&actions_, target, path.c_str(), flags, 0644),
          "posix_spawn_file_actions_addopen");
  }
  void dup(int from, int target) {
    check(posix_spawn_file_actions_adddup2(&actions_, from, target),
          "posix_spawn_file_actions_adddup2");
  }
  void close(int target) {
    check(posix_spawn_file_actions_addclose(&actions_, target),
          "posix_spawn_file_actions_addclose");
  }
  // The child leads a new session, so the first terminal it opens becomes its controlling one.
  void newSession() { flags_ |= POSIX_SPAWN_SETSID; }

  pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    if (argv.empty()) throw std::runtime_error("no program to start");
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    check(posix_spawnattr_setsigdefault(&attr_, &defaults), "posix_spawnattr_setsigdefault");
    check(posix_spawnattr_setflags(&attr_, static_cast<short>(flags_ | POSIX_SPAWN_SETSIGDEF)),
          "posix_spawnattr_setflags");
    std::vector<std::string> args = argv;
    std::vector<std::string> vars = env;
    auto cargv = cArray(args);
    auto cenv = cArray(vars);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, cargv[0], &actions_, &attr_, cargv.data(), cenv.data());
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  int flags_ = 0;
};

// Shrinks the pipe behind `writeEnd` to its smallest size, makes the end non-blocking and fills
// the pipe until it takes no more; returns how many bytes that took.
std::size_t fillNonBlocking(int writeEnd) {
  fcntl(writeEnd, F_SETPIPE_SZ, 4096);
  fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
  const std::string filler(4096, '#');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = write(writeEnd, filler.data(), filler.size());
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return filled;
}

// One of the child's output descriptors as the parent sees it.
struct Sink {
  UniqueFd fd;  // the parent's reading end; none when there is nothing to read
  std::string* text = nullptr;
  bool delayed = false;  // read only after the pause or once the child has ended
  std::size_t skip = 0;  // filling to drop from the front of what is read
};

// Reads the sinks until the child has closed them all, so none can fill up and stall it, then
// reaps the child; a delayed sink joins once the child has ended or `pauseEnd` is past. A
// child still running at `killAt` is killed, and reading stops once it has ended. Returns the
// child's status.
int collect(pid_t pid, std::span<Sink> sinks, Clock::time_point killAt,
            Clock::time_point pauseEnd) {
  bool killed = false;
  const bool hadPipes =
      std::any_of(sinks.begin(), sinks.end(), [](const Sink& s) { return bool(s.fd); });
  std::vector<pollfd> fds;
  std::vector<Sink*> polled;
  for (;;) {
    const bool ended = hasEnded(pid);
    fds.clear();
    polled.clear();
    bool pending = false;
    for (auto& s : sinks) {
      if (!s.fd) continue;
      if (s.delayed && !ended && Clock::now() < pauseEnd) {
        pending = true;
        continue;
      }
      fds.push_back({s.fd.get(), POLLIN, 0});
      polled.push_back(&s);
    }
    // Closed pipes mean the child is ending: wait for it below. Without any pipe, poll below
    // only paces the checks for its end.
    if (fds.empty() && !pending && (ended || hadPipes)) break;
    // Killed and ended, the child may have left a descendant holding its pipes: take what is
    // there already, without waiting for more.
    const bool abandoned = killed && ended;
    const int ready =
        poll(fds.data(), static_cast<nfds_t>(fds.size()), abandoned ? 0 : (fds.empty() ? 10 : 100));
    if (ready < 0 && errno != EINTR) break;
    if (abandoned && ready == 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Sink& s = *polled[i];
      char buf[65536];
      const ssize_t got = read(s.fd.get(), buf, sizeof buf);
      if (got > 0) {
        std::size_t from = 0;
        const auto size = static_cast<std::size_t>(got);
        if (s.skip > 0) {
          from = std::min(s.skip, size);
          s.skip -= from;
        }
        s.text->append(buf + from, size - from);
      } else if (got == 0 || errno != EINTR) {
        s.fd.reset();  // the end, or EIO from a terminal whose other side has closed
      }
    }
    if (!killed && Clock::now() > killAt) {
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  for (auto& s : sinks) s.fd.reset();
  return reap(pid);
}

}  // namespace

std::vector<std::string> inheritedEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    env.emplace_back(*entry);
  }
  return env;
}

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              double killAfterSeconds, Streams streams) {
  RunResult res;
  Spawn spawn;
  if (streams.in == Stream::Closed) {
    spawn.close(0);
  } else {
    spawn.open(0, "/dev/null", O_RDONLY);
  }
  Sink sinks[2];
  sinks[0].text = &res.out;
  sinks[1].text = &res.err;
  UniqueFd childEnds[2];  // the write ends the child gets, closed here once it has them
  const Stream modes[2] = {streams.out, streams.err};
  for (int i = 0; i < 2; ++i) {
    const int target = i + 1;
    if (modes[i] == Stream::Closed) {
      spawn.close(target);
      continue;
    }
    Pipe pipe = makePipe();
    spawn.dup(pipe.write.get(), target);
    if (modes[i] == Stream::FullNonBlocking) {
      sinks[i].delayed = true;
      sinks[i].skip = fillNonBlocking(pipe.write.get());
    }
    if (modes[i] != Stream::ReaderGone) sinks[i].fd = std::move(pipe.read);
    childEnds[i] = std::move(pipe.write);
  }

  const auto start = Clock::now();
  const pid_t pid = spawn.start(argv, env);
  for (auto& end : childEnds) end.reset();
  res.status =
      collect(pid, sinks, after(start, killAfterSeconds), after(start, kFullPipePauseSeconds));
  res.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return res;
}

RunResult runOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        TerminalSize size, double killAfterSeconds) {
  termios mode{};
  cfmakeraw(&mode);
  winsize window{};
  window.ws_col = size.columns;
  window.ws_row = size.rows;
  int masterFd = -1;
  int slaveFd = -1;
  if (openpty(&masterFd, &slaveFd, nullptr, &mode, &window) != 0) {
    throw std::runtime_error(std::string("openpty failed: ") + std::strerror(errno));
  }
  UniqueFd master(masterFd);
  UniqueFd slave(slaveFd);
  fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  fcntl(slave.get(), F_SETFD, FD_CLOEXEC);
  char name[128];
  check(ptsname_r(master.get(), name, sizeof name), "ptsname_r");

  // Opened by name in the new session, the terminal becomes the child's controlling one.
  Spawn spawn;
  spawn.newSession();
  spawn.open(0, name, O_RDWR);
  spawn.dup(0, 1);
  spawn.dup(0, 2);

  RunResult res;
  const auto start = Clock::now();
  const pid_t pid = spawn.start(argv, env);
  slave.reset();  // the child's copies alone keep the terminal open, so its end reads as EIO
  Sink sinks[1];
  sinks[0].fd = std::move(master);
  sinks[0].text = &res.out;
  res.status = collect(pid, sinks, after(start, killAfterSeconds), start);
  res.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return res;
}

Background::Background(const std::vector<std::string>& argv, const Launch& launch) {
  Spawn spawn;
  spawn.open(0, "/dev/null", O_RDONLY);
  UniqueFd childEnd;
  switch (launch.output) {
    case Output::Discarded:
      spawn.open(1, "/dev/null", O_WRONLY);
      break;
    case Output::Piped: {
      Pipe pipe = makePipe();
      spawn.dup(pipe.write.get(), 1);
      out_ = std::move(pipe.read);
      childEnd = std::move(pipe.write);
      break;
    }
    case Output::ToFile:
      spawn.open(1, launch.file, O_WRONLY | O_CREAT | O_TRUNC);
      spawn.dup(1, 2);
      break;
  }
  pid_ = spawn.start(argv, launch.env);
}

Background::~Background() { stop(); }

bool Background::ended() const { return status_.has_value() || hasEnded(pid_); }

int Background::wait() {
  if (!status_) status_ = reap(pid_);
  return *status_;
}

int Background::stop() {
  if (status_) return *status_;
  kill(pid_, SIGTERM);
  const auto giveUp = after(Clock::now(), kStopGraceSeconds);
  auto pause = std::chrono::milliseconds(1);
  while (!hasEnded(pid_) && Clock::now() < giveUp) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  if (!hasEnded(pid_)) kill(pid_, SIGKILL);
  return wait();
}

std::string Background::readFirstLine(double seconds) {
  std::string got;
  const auto until = after(Clock::now(), seconds);
  while (out_ && got.find('\n') == std::string::npos && Clock::now() < until) {
    pollfd p{out_.get(), POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = read(out_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  out_.reset();
  return got.substr(0, got.find('\n'));
}

}  // namespace rigscout::testsupport
