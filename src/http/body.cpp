// Reading a response body through the cap, with gzip decoding (see body.h).
#include "http/body.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace rigscout::http {

namespace {

// Decoded bytes are written straight into the body, which grows by this much at a time:
// little enough that the new bytes, zeroed as the body grows, are still in the cache when the
// decoder fills them.
constexpr std::size_t kInflateStep = std::size_t{64} << 10;

constexpr std::size_t kPage = 4096;

// A body whose buffer holds at least this much (its announced length, or the cap) has its pages
// set up ahead of its bytes on a thread of its own: from its first byte when the length was
// announced, else once it has this many bytes. A shorter one costs no thread.
constexpr std::size_t kPagerFrom = std::size_t{1} << 20;
// The pager sets up the pages of the next kPagesAhead bytes beyond the body's end, and hears of
// the body's length each time it has grown by kPagerStep; it hears of bytes it may give back
// once there are kGiveBackStep more of them. The buffer's memory in use is then about
// kPagesAhead beyond the end of the body, and a step behind the bytes its reader is finished
// with: instead of the whole body.
constexpr std::size_t kPagesAhead = std::size_t{1} << 20;
constexpr std::size_t kPagerStep = std::size_t{512} << 10;
constexpr std::size_t kGiveBackStep = std::size_t{1} << 20;
constexpr std::size_t kNever = SIZE_MAX;

// The gzip header (RFC 1952): ID1 ID2 CM FLG MTIME(4) XFL OS, then the optional fields.
constexpr std::uint32_t kFixedHeader = 10;
constexpr std::uint8_t kDeflate = 8;
constexpr std::uint32_t kFlagHeaderCrc = 0x02;
constexpr std::uint32_t kFlagExtra = 0x04;
constexpr std::uint32_t kFlagName = 0x08;
constexpr std::uint32_t kFlagComment = 0x10;
constexpr std::uint32_t kFlagsReserved = 0xE0;

std::string inflateError(int rc) {
  switch (rc) {
    case ISAL_INCORRECT_CHECKSUM:
      return "gzip: invalid checksum";
    case ISAL_INVALID_LOOKBACK:
      return "gzip: invalid distance too far back";
    case ISAL_INVALID_SYMBOL:
      return "gzip: invalid code";
    default:
      return "gzip: invalid block";
  }
}

}  // namespace

std::pair<std::size_t, std::size_t> wholePages(std::uintptr_t address, std::size_t from,
                                               std::size_t to, std::size_t unit) {
  const std::uintptr_t first = (address + from + unit - 1) & ~(unit - 1);
  const std::uintptr_t last = (address + to) & ~(unit - 1);
  if (last <= first) return {0, 0};
  return {first - address, last - address};
}

void BodyReader::StateDelete::operator()(inflate_state* s) const {
  delete s;  // NOLINT(cppcoreguidelines-owning-memory): paired with the new in start
}

// Has the system take the pages of a long body's buffer (and zero them: most of the work) a
// little ahead of the bytes written into it, runs the body's anti-bot test on the bytes written,
// and gives back the pages of bytes that neither its reader nor the test reads again, so that
// the writer's thread, which reads the socket, does none of it. The pages are only advice to the
// system, which writes none of the bytes in use: where it does not follow it, nothing changes.
// While the pager is attached, the test is run on its thread alone.
class BodyReader::Pager {
 public:
  // Starts the thread, which waits for a buffer; throws std::system_error when none starts.
  Pager() {
    thread_ = std::thread([this] { run(); });
  }
  ~Pager() {
    stop();
    thread_.join();
  }
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;
  Pager(Pager&&) = delete;
  Pager& operator=(Pager&&) = delete;

  // The buffer to work on, once: `capacity` bytes at `buffer`, with the pages from `from` on,
  // the first `body` bytes of it the body's, and the test to run on them (or none).
  void attach(char* buffer, std::size_t capacity, std::size_t from, std::size_t body,
              scrape::BlockedTest* test) {
    {
      const std::lock_guard lock(mutex_);
      buffer_ = buffer;
      capacity_ = capacity;
      written_ = from;
      setUp_ = from;
      body_ = body;
      test_ = test;
    }
    wake_.notify_one();
  }

  // The buffer is written up to `n` bytes, of which the first `body` hold the body.
  void wrote(std::size_t n, std::size_t body) {
    {
      const std::lock_guard lock(mutex_);
      written_ = std::max(written_, n);
      body_ = std::max(body_, body);
    }
    wake_.notify_one();
  }
  // Its reader is finished with its first `n` bytes.
  void finishedWith(std::size_t n) { tell(before_, n); }

  // Returns once the thread no longer touches the buffer, which may then move or go; the thread
  // ends on its own, and is joined when the pager goes. Waits only while it gives advice.
  void stop() {
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
      idle_.wait(lock, [this] { return !busy_; });
    }
    wake_.notify_one();
  }

 private:
  void tell(std::size_t& field, std::size_t n) {
    {
      const std::lock_guard lock(mutex_);
      field = std::max(field, n);
    }
    wake_.notify_one();
  }

  std::pair<std::size_t, std::size_t> pages(std::size_t from, std::size_t to) const {
    return wholePages(reinterpret_cast<std::uintptr_t>(buffer_), from, to, kPage);
  }

  // The bytes before this are read no more, by the reader nor by the test (which only this
  // thread runs while it is attached).
  std::size_t unread() const {
    return test_ != nullptr ? std::min(before_, test_->neededFrom()) : before_;
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Pages are never set up again once given back. Without a buffer there are none.
      std::pair<std::size_t, std::size_t> setUp;
      std::size_t body = 0;
      wake_.wait(lock, [&] {
        // Once stopped, the thread touches nothing that is not its own: the test is its
        // owner's again.
        if (stopping_) return true;
        setUp = pages(std::max(setUp_, given_), std::min(capacity_, written_ + kPagesAhead));
        body = test_ != nullptr && body_ > tested_ ? body_ : 0;
        const auto back = pages(given_, unread());
        return setUp.second > setUp.first || body > 0 || back.second > back.first;
      });
      if (stopping_) return;
      busy_ = true;
      char* const buffer = buffer_;
      lock.unlock();
      // The test first: what it no longer needs may then go back in the same round.
      if (body > 0) test_->grew(std::string_view(buffer, body));
      lock.lock();
      tested_ = std::max(tested_, body);
      const auto back = pages(given_, unread());
      lock.unlock();
      if (back.second > back.first) {
        madvise(buffer + back.first, back.second - back.first, MADV_DONTNEED);
      }
#ifdef MADV_POPULATE_WRITE
      // Systems before Linux 5.14 do not know this advice; the writer then takes each page as
      // it first writes it.
      if (setUp.second > setUp.first) {
        madvise(buffer + setUp.first, setUp.second - setUp.first, MADV_POPULATE_WRITE);
      }
#endif
      lock.lock();
      busy_ = false;
      given_ = std::max(given_, back.second);
      setUp_ = std::max(setUp_, setUp.second);
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::condition_variable wake_;
  std::condition_variable idle_;  // the thread has stopped giving advice
  std::size_t written_ = 0;       // the buffer's bytes written, as last heard
  std::size_t body_ = 0;          // the body's length, as last heard
  std::size_t tested_ = 0;        // the test has run on the body's first bytes up to this
  scrape::BlockedTest* test_ = nullptr;
  std::size_t before_ = 0;  // the bytes its reader is finished with, as last heard
  std::size_t setUp_ = 0;   // the pages before this are set up (or were never asked for)
  std::size_t given_ = 0;   // the pages before this are given back
  bool stopping_ = false;
  bool busy_ = false;   // the thread gives advice on the buffer
  std::thread thread_;  // last: it starts once everything above is set up
};

BodyReader::BodyReader() = default;
BodyReader::~BodyReader() = default;

void BodyReader::notePager() {
  if (pager_) {
    pager_->wrote(text_.size(), text().size());
    nextPagerNote_ = text_.size() + kPagerStep;
    return;
  }
  nextPagerNote_ = kNever;
  if (text_.capacity() < kPagerFrom) return;
  try {
    if (!spare_) spare_ = std::make_unique<Pager>();
    spare_->attach(text_.data(), text_.capacity(), text_.size(), text().size(), test_);
    pager_ = std::move(spare_);
    nextPagerNote_ = text_.size() + kPagerStep;
    nextGiveBack_ = kGiveBackStep;
  } catch (const std::system_error&) {
    // No thread to be had: the writer takes each page as it first writes it.
  }
}

void BodyReader::expectLong() {
  if (pager_ || spare_) return;
  try {
    spare_ = std::make_unique<Pager>();
  } catch (const std::system_error&) {
    // No thread to be had now: one is asked for again if a long body comes.
  }
}

void BodyReader::settlePages() {
  if (pager_) {
    pager_->stop();
    // Its thread ends on its own; joining it here would keep the caller waiting until it has
    // woken and ended. It is joined when the next pager stops, or when the reader goes, by when
    // it has long ended.
    stopped_ = std::move(pager_);
  }
  nextPagerNote_ = kNever;
  nextGiveBack_ = kNever;
}

void BodyReader::giveBack(std::size_t before) {
  if (before < nextGiveBack_ || !pager_) return;
  // The decoder's back-references reach as far as a deflate window behind what it has written;
  // it keeps its own copy of them from one call to the next, but the window stays in place all
  // the same, so that no call can read a byte given back.
  const std::size_t kept = gzip_ ? std::min(decoded_, std::size_t{ISAL_DEF_HIST_SIZE}) : 0;
  pager_->finishedWith(std::min(before, text().size() - kept));
  nextGiveBack_ = before + kGiveBackStep;
}

void BodyReader::reset() {
  settlePages();
  test_ = nullptr;
  text_.clear();
  decoded_ = 0;
  gzip_ = false;
  full_ = false;
  memberOpen_ = false;
  part_ = Part::fixed;
  partBytes_ = 0;
  status_ = {};
}

void BodyReader::start(bool gzip, std::optional<std::size_t> length, scrape::BlockedTest* test) {
  reset();
  test_ = test;
  if (test_ != nullptr) test_->reset();
  // One allocation for the whole body: the announced length of a plain body, or else space up
  // to the cap. Memory that is reserved and never written is never handed out by the system,
  // so a short body of unknown length costs no more than its bytes.
  text_ = std::string();
  const bool announced = length && !gzip;
  text_.reserve(announced ? std::min(*length, kBodyCap) : kBodyCap);
  // A body of announced length fills its buffer: its pages are set up from the start. Any
  // other is long only once it has written that much.
  nextPagerNote_ = announced ? 0 : kPagerFrom;
  if (announced) notePager();
  gzip_ = gzip;
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by z_
  if (gzip && !z_) z_.reset(new inflate_state);
}

bool BodyReader::write(const char* data, std::size_t n) {
  bool more = true;
  if (gzip_) {
    more = inflate(data, n);
  } else {
    if (!keepsPlace(n)) settlePages();  // the buffer is about to move
    const std::size_t take = std::min(n, kBodyCap - text_.size());
    text_.append(data, take);
    grown();
    full_ = text_.size() == kBodyCap;
    more = !full_;
  }
  // A pager runs the test on its own thread.
  if (test_ != nullptr && !pager_) test_->grew(text());
  return more;
}

bool BodyReader::keepsPlace(std::size_t n) const {
  return gzip_ || std::min(n, kBodyCap - text_.size()) <= text_.capacity() - text_.size();
}

bool BodyReader::inflate(const char* data, std::size_t n) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(data);
  while (n > 0) {
    // Any byte after a member that ended begins another member.
    memberOpen_ = true;
    const std::optional<std::size_t> used = part_ == Part::data ? decode(in, n) : readHeader(in, n);
    if (!used) return false;
    in += *used;
    n -= *used;
  }
  return true;
}

std::optional<std::size_t> BodyReader::readHeader(const std::uint8_t* data, std::size_t n) {
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + n;
  const auto fail = [&]() -> std::optional<std::size_t> {
    status_ = rigscout::fail("gzip: invalid header");
    return std::nullopt;
  };
  // The header's bytes count towards its own checksum, up to the checksum itself.
  const auto consume = [&](std::size_t k) {
    headerCrc_ = crc32_gzip_refl(headerCrc_, p, k);
    p += k;
  };
  const auto next = [&](Part after) {
    partBytes_ = 0;
    field_ = 0;
    part_ = after;
  };
  // The part that follows `from`, skipping fields that the flags leave out.
  const auto after = [&](Part from) {
    switch (from) {
      case Part::fixed:
        if ((flags_ & kFlagExtra) != 0) return Part::extraLength;
        [[fallthrough]];
      case Part::extraLength:
      case Part::extra:
        if ((flags_ & kFlagName) != 0) return Part::name;
        [[fallthrough]];
      case Part::name:
        if ((flags_ & kFlagComment) != 0) return Part::comment;
        [[fallthrough]];
      case Part::comment:
        if ((flags_ & kFlagHeaderCrc) != 0) return Part::headerCrc;
        [[fallthrough]];
      default:
        return Part::data;
    }
  };

  while (p < end && part_ != Part::data) {
    switch (part_) {
      case Part::fixed: {
        if (partBytes_ == 0) headerCrc_ = 0;
        const std::uint8_t b = *p;
        if ((partBytes_ == 0 && b != 0x1F) || (partBytes_ == 1 && b != 0x8B)) return fail();
        if (partBytes_ == 2 && b != kDeflate) {
          status_ = rigscout::fail("gzip: unknown compression method");
          return std::nullopt;
        }
        if (partBytes_ == 3) {
          if ((b & kFlagsReserved) != 0) return fail();
          flags_ = b;
        }
        consume(1);
        if (++partBytes_ == kFixedHeader) next(after(Part::fixed));
        break;
      }
      case Part::extraLength:
        field_ |= static_cast<std::uint32_t>(*p) << (8 * partBytes_);
        consume(1);
        if (++partBytes_ == 2) {
          const std::uint32_t length = field_;
          next(length == 0 ? after(Part::extra) : Part::extra);
          field_ = length;  // the bytes of the extra field still to come
        }
        break;
      case Part::extra: {
        const std::size_t k = std::min<std::size_t>(field_, end - p);
        consume(k);
        field_ -= static_cast<std::uint32_t>(k);
        if (field_ == 0) next(after(Part::extra));
        break;
      }
      case Part::name:
      case Part::comment: {
        // A zero-terminated text.
        const void* zero = std::memchr(p, 0, end - p);
        if (zero == nullptr) {
          consume(end - p);
          break;
        }
        consume(static_cast<const std::uint8_t*>(zero) - p + 1);
        next(after(part_));
        break;
      }
      case Part::headerCrc:
        field_ |= static_cast<std::uint32_t>(*p) << (8 * partBytes_);
        ++p;
        if (++partBytes_ == 2) {
          if (field_ != (headerCrc_ & 0xFFFF)) return fail();
          next(Part::data);
        }
        break;
      case Part::data:
        break;
    }
  }
  if (part_ == Part::data) {
    // The deflate data follows, then the data's CRC-32 and length, which the decoder checks.
    isal_inflate_init(z_.get());
    z_->crc_flag = ISAL_GZIP_NO_HDR_VER;
  }
  return static_cast<std::size_t>(p - data);
}

std::optional<std::size_t> BodyReader::decode(const std::uint8_t* data, std::size_t n) {
  inflate_state& z = *z_;
  // The decoder reads its input and never writes it.
  z.next_in = const_cast<std::uint8_t*>(data);
  z.avail_in = static_cast<std::uint32_t>(n);
  for (;;) {
    // The text runs past the decoded bytes by the space not yet filled, so each byte of the
    // body is zeroed once however small the pieces of input are.
    if (text_.size() == decoded_) {
      text_.resize(std::min(kBodyCap, decoded_ + kInflateStep));
      grown();
    }
    const std::size_t space = text_.size() - decoded_;
    z.next_out = reinterpret_cast<std::uint8_t*>(text_.data() + decoded_);
    z.avail_out = static_cast<std::uint32_t>(space);
    const int rc = isal_inflate(&z);
    decoded_ += space - z.avail_out;
    if (rc < 0) {
      status_ = fail(inflateError(rc));
      return std::nullopt;
    }
    if (decoded_ == kBodyCap) {
      full_ = true;
      return std::nullopt;
    }
    if (z.block_state == ISAL_BLOCK_FINISH) {
      // The member ended; what the decoder did not take belongs to the next one.
      memberOpen_ = false;
      part_ = Part::fixed;
      partBytes_ = 0;
      break;
    }
    // Space left over means the decoder has used up its input and holds nothing back.
    if (z.avail_out > 0) break;
  }
  return n - z.avail_in;
}

std::string_view BodyReader::text() const {
  const std::string_view all(text_);
  return gzip_ ? all.substr(0, decoded_) : all;
}

std::string BodyReader::take() {
  settlePages();
  if (gzip_) text_.resize(decoded_);
  return std::move(text_);
}

bool BodyReader::finish() {
  if (gzip_ && memberOpen_ && !full_) {
    status_ = fail("gzip: unexpected end of compressed data");
    return false;
  }
  return true;
}

}  // namespace rigscout::http
