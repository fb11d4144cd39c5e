// The status line on a terminal (see status_line.h): drawn with a carriage return and an
// erase-to-end-of-line, so that each drawing replaces the last and the final erase leaves the
// cursor at the start of an empty line, where it was before the first.
#include "cli/status_line.h"

#include <sys/ioctl.h>

#include "cli/output.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace rigscout::cli {

namespace {

constexpr std::string_view kCarriageReturn = "\r";
constexpr std::string_view kEraseToEnd = "\x1b[K";

}  // namespace

std::string statusText(std::string_view page, long long seconds, std::size_t columns) {
  std::string line = "rigscout: waiting for " + text::replaceControls(page) + " (" +
                     std::to_string(seconds) + " s)";
  if (columns == 0) return line;
  // Cut at a character boundary, counting an invalid byte as one character.
  std::size_t pos = 0;
  for (std::size_t chars = 0; pos < line.size() && chars + 1 < columns; ++chars) {
    pos += text::decodeRune(line, pos).len;
  }
  line.resize(pos);
  return line;
}

std::size_t terminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void StatusLine::waiting(std::string_view page, Clock::time_point now) {
  if (done_) return;
  if (page != page_) {
    page_ = page;
    pageSince_ = now;
  }
  const auto waited = now - pageSince_;
  if (!shown_ && waited < kQuiet) return;
  if (shown_ && now - drawnAt_ < kRedraw) return;
  std::string line =
      statusText(page_, std::chrono::duration_cast<std::chrono::seconds>(waited).count(), columns_);
  if (shown_ && line == drawn_) return;
  std::string out(kCarriageReturn);
  out += line;
  out += kEraseToEnd;
  writeAll(fd_, out);
  shown_ = true;
  drawn_ = std::move(line);
  drawnAt_ = now;
}

void StatusLine::erase() {
  done_ = true;
  if (!shown_) return;
  std::string out(kCarriageReturn);
  out += kEraseToEnd;
  writeAll(fd_, out);
  shown_ = false;
}

}  // namespace rigscout::cli
