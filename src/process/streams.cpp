// The standard descriptors made safe at start-up: SIGPIPE ignored, closed ones on /dev/null.
#include "process/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace rigscout::process {

void ignoreSigpipe() { std::signal(SIGPIPE, SIG_IGN); }

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Makes `fd` an open descriptor that reads nothing and discards what is written to it. Where
// /dev/null cannot be opened (a bare chroot), one end of a pipe whose other end is closed does
// the same: reads see end of file, writes fail with EPIPE.
void fill(int fd) {
  const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
  int got = ::open("/dev/null", flags | O_NOCTTY);
  if (got < 0) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    const int keep = fd == STDIN_FILENO ? 0 : 1;
    ::close(ends[1 - keep]);
    got = ends[keep];
  }
  // The lowest free descriptor is taken, and descriptors are filled from 0 up, so `got` is
  // normally `fd` already.
  if (got != fd) {
    ::dup2(got, fd);
    ::close(got);
  }
}

}  // namespace

void fillClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!isOpen(fd)) fill(fd);
  }
}

}  // namespace rigscout::process
