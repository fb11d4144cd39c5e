#pragma once
// ListRanking on a thread of its own: the list is read while the transfer goes on, not inside
// the fetcher's callbacks, so reading a piece of the list no longer holds up the next read from
// the socket.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "lookup/fetcher.h"
#include "lookup/strategy.h"
#include "records/figures.h"

namespace rigscout::lookup {

// A BodyWatcher that hands each view of the body to a reading thread and returns at once. The
// thread reads the longest view it has been shown whenever it has grown by a step; release
// waits until it has stopped reading. finish reads the rest of the whole page once the thread
// has stopped, so the result is ListRanking's, and bestListCandidate's on the whole page,
// however the bytes were split and however far the thread got; the page it is given is then
// dropped on the thread, which ends, so that giving its memory back overlaps with what the
// caller does next. Where no thread can be started, each view is read in grew itself, as
// ListRanking does. The thread starts when the fetcher first waits for the network (waiting),
// so that starting it overlaps the wait for the list, or else at begin.
class ThreadedListRanking final : public BodyWatcher {
 public:
  // The thread reads once the view has grown by at least a step since it last read.
  static constexpr std::size_t kStep = std::size_t{32} << 10;

  ThreadedListRanking(const Site& site, std::string_view query, std::size_t step = kStep);
  ~ThreadedListRanking() override;
  ThreadedListRanking(const ThreadedListRanking&) = delete;
  ThreadedListRanking& operator=(const ThreadedListRanking&) = delete;
  ThreadedListRanking(ThreadedListRanking&&) = delete;
  ThreadedListRanking& operator=(ThreadedListRanking&&) = delete;

  void waiting() override;
  void begin() override;
  void grew(std::string_view soFar) override;
  void release() override;
  // Of the views the thread has read, the first bytes it is finished with.
  std::size_t finishedWith() const override;
  std::optional<Candidate> finish(std::string page) &&;

 private:
  // Starts the thread, once; where none can be had, every view is read where it is shown.
  void start();
  void run();
  // Waits, holding `lock`, until the thread reads nothing; no view is left for it to read.
  void settle(std::unique_lock<std::mutex>& lock);
  void stop();

  ListRanking ranking_;  // used by the thread while busy_, else by the fetcher's thread
  std::size_t step_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a longer view, or the end, for the thread
  std::condition_variable idle_;  // the thread has finished reading a view
  std::string_view shown_;        // the longest view shown since the last release
  std::size_t read_ = 0;          // the length of the view the thread read last
  // ranking_'s finishedWith as the thread left it, read by the fetcher's thread without waiting
  std::atomic<std::size_t> finishedWith_{0};
  bool busy_ = false;      // the thread is reading (a copy of) shown_
  bool sleeping_ = false;  // the thread waits for wake_
  bool stopping_ = false;
  std::string dropped_;   // the page, for the thread to drop as it ends
  bool started_ = false;  // start has run (on the fetcher's thread)
  std::thread thread_;
};

}  // namespace rigscout::lookup
