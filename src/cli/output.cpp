// Writing whole texts to the standard descriptors (see output.h): short writes, full pipes.
#include "cli/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace rigscout::cli {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor that is full for now. Wait until it takes more; a reader
      // that went away shows up as an error on the next write.
      pollfd p{fd, POLLOUT, 0};
      int ready = 0;
      while ((ready = ::poll(&p, 1, -1)) < 0 && errno == EINTR) {
      }
      if (ready < 0) return;
      continue;
    }
    return;  // a real error, or a write that took nothing: the rest is dropped
  }
}

}  // namespace rigscout::cli
