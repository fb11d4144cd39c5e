#pragma once
// The seam between the lookup and the network: one page per call.

#include <chrono>
#include <cstddef>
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

// Sees a response body while it arrives: begin when the body of the final response starts,
// then grew with the body read so far each time it has grown (each time a prefix of the next
// time's, and of the page get returns, should it return one). The bytes a view shows stay where
// they are, unchanged (but for those it is finished with, below), until the fetcher calls release:
// it only adds bytes behind them until then. It calls release before those bytes move or go (a body
// that outgrows its room, the next request, the page handed on) and before get returns; release
// returns once the watcher no longer reads them. So a watcher may go on reading a view after grew
// has returned, on a thread of its own.
//
// finishedWith says how many of the body's first bytes the watcher will never read again, in
// views or in the page get returns: the fetcher may give the memory of whole pages among them
// back to the system while the rest arrives, and those bytes then read as zero bytes in the
// views and in the page. The fetcher asks after grew, on its own thread; within a body the
// answer only rises, and begin starts it at zero.
//
// waiting says, on the fetcher's thread, that the fetcher is about to wait for the network: the
// watcher may get ready for the body meanwhile, or do other work the wait leaves time for (a
// fetcher may say so any number of times, or never). longBody says whether the body may be long,
// so that the fetcher gets ready to hold a long one while it waits too.
class BodyWatcher {
 public:
  BodyWatcher() = default;
  BodyWatcher(const BodyWatcher&) = delete;
  BodyWatcher& operator=(const BodyWatcher&) = delete;
  BodyWatcher(BodyWatcher&&) = delete;
  BodyWatcher& operator=(BodyWatcher&&) = delete;
  virtual ~BodyWatcher() = default;
  virtual void begin() = 0;
  virtual void grew(std::string_view soFar) = 0;
  virtual void release() {}
  virtual void waiting() {}
  virtual bool longBody() const { return true; }
  virtual std::size_t finishedWith() const { return 0; }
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
  // get, showing the body to `watcher` while it arrives; a fetcher that cannot shows nothing.
  virtual Expected<std::string> getWatched(const Deadline& ctx, std::string_view rawURL,
                                           BodyWatcher& watcher) {
    (void)watcher;
    return get(ctx, rawURL);
  }
};

}  // namespace rigscout::lookup
