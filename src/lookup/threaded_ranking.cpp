// ListRanking on a reading thread (see threaded_ranking.h).
#include "lookup/threaded_ranking.h"

#include <system_error>
#include <utility>

namespace rigscout::lookup {

ThreadedListRanking::ThreadedListRanking(const Site& site, std::string_view query, std::size_t step)
    : ranking_(site, query), step_(step) {}

void ThreadedListRanking::start() {
  if (started_) return;
  started_ = true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had (a limit on threads, or no memory for its stack): every view is
    // read where it is shown.
  }
}

void ThreadedListRanking::waiting() { start(); }

ThreadedListRanking::~ThreadedListRanking() { stop(); }

void ThreadedListRanking::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Reading a few bytes more at a time would cost more in hand-overs than it saves.
    while (!stopping_ && shown_.size() < read_ + step_) {
      sleeping_ = true;
      wake_.wait(lock);
      sleeping_ = false;
    }
    if (stopping_) {
      // The page's memory goes back to the system here, not on the caller's thread.
      const std::string page = std::move(dropped_);
      lock.unlock();
      return;
    }
    const std::string_view view = shown_;
    busy_ = true;
    lock.unlock();
    ranking_.grew(view);
    // The bytes it is finished with are no longer read here: from now on their pages may go.
    finishedWith_.store(ranking_.finishedWith(), std::memory_order_release);
    lock.lock();
    busy_ = false;
    read_ = view.size();
    idle_.notify_all();
  }
}

void ThreadedListRanking::settle(std::unique_lock<std::mutex>& lock) {
  shown_ = {};
  idle_.wait(lock, [this] { return !busy_; });
}

void ThreadedListRanking::begin() {
  start();
  if (!thread_.joinable()) {
    ranking_.begin();
    return;
  }
  std::unique_lock lock(mutex_);
  settle(lock);
  read_ = 0;
  ranking_.begin();
  finishedWith_.store(0, std::memory_order_relaxed);
}

void ThreadedListRanking::grew(std::string_view soFar) {
  if (!thread_.joinable()) {
    ranking_.grew(soFar);
    return;
  }
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    shown_ = soFar;
    wake = sleeping_ && soFar.size() >= read_ + step_;
  }
  if (wake) wake_.notify_one();
}

std::size_t ThreadedListRanking::finishedWith() const {
  if (!thread_.joinable()) return ranking_.finishedWith();
  return finishedWith_.load(std::memory_order_acquire);
}

void ThreadedListRanking::release() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  settle(lock);
}

void ThreadedListRanking::stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::optional<Candidate> ThreadedListRanking::finish(std::string page) && {
  if (!thread_.joinable()) return std::move(ranking_).finish(page);
  // The thread has read a prefix of the page, or nothing; the rest is read here while it waits.
  {
    std::unique_lock lock(mutex_);
    settle(lock);
  }
  std::optional<Candidate> best = std::move(ranking_).finish(page);
  {
    const std::lock_guard lock(mutex_);
    dropped_ = std::move(page);
    stopping_ = true;
  }
  wake_.notify_one();
  return best;
}

}  // namespace rigscout::lookup
