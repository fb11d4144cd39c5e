#pragma once
// The seam between the lookup and the network: one page per call.

#include <chrono>
#include <string>
#include <string_view>

#include "text/error.h"

namespace rigscout::lookup {

// The run's overall deadline. Cancelling it makes every later fetch fail at once.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Deadline(Clock::duration fromNow) : at_(Clock::now() + fromNow) {}
  Clock::time_point at() const { return at_; }
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

 private:
  Clock::time_point at_;
  bool cancelled_ = false;
};

class Fetcher {
 public:
  Fetcher() = default;
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;
  Fetcher(Fetcher&&) = delete;
  Fetcher& operator=(Fetcher&&) = delete;
  virtual ~Fetcher() = default;
  // The page text, or the error that says why there is none.
  virtual Expected<std::string> get(const Deadline& ctx, std::string_view rawURL) = 0;
};

}  // namespace rigscout::lookup
