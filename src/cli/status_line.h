#pragma once
// The status line on a terminal: while a lookup waits for the network, one line on standard
// error that says what it waits for, redrawn as the seconds pass and taken off the screen before
// the report or the error line, so that the screen ends as it would without it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace rigscout::cli {

class StatusLine {
 public:
  using Clock = std::chrono::steady_clock;
  // A wait shorter than this shows nothing.
  static constexpr std::chrono::milliseconds kQuiet{1000};
  // The line is drawn again at most this often.
  static constexpr std::chrono::milliseconds kRedraw{250};

  // `fd` is a terminal `columns` wide (0 when the width is unknown); the line is cut to fit.
  StatusLine(int fd, std::size_t columns) : fd_(fd), columns_(columns) {}

  // The run waits, at `now`, for `page` (host and path). The line appears once one page has
  // been waited for kQuiet; from then on it follows the page in flight until erase().
  void waiting(std::string_view page, Clock::time_point now);

  // Takes the line off the screen, if it is on it; nothing is drawn after this.
  void erase();

 private:
  int fd_;
  std::size_t columns_;
  std::string page_;
  Clock::time_point pageSince_{};
  bool shown_ = false;
  bool done_ = false;
  std::string drawn_;
  Clock::time_point drawnAt_{};
};

// The line's text, "rigscout: waiting for <page> (<seconds> s)": control characters in the
// page made '?', the whole cut to columns - 1 characters when columns is not 0 (so that the
// cursor never wraps to a second row, which a carriage return could not take back).
std::string statusText(std::string_view page, long long seconds, std::size_t columns);

// The width of the terminal on `fd`, or 0 when it cannot be told.
std::size_t terminalColumns(int fd);

}  // namespace rigscout::cli
