// Reading a response body through the cap, with gzip decoding (see body.h).
#include "http/body.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace rigscout::http {

namespace {

// Decoded bytes are written straight into the body, which grows by this much room at a time:
// little enough that the room, zeroed as the body grows, is still in the cache when the
// decoder fills it.
constexpr std::size_t kInflateStep = std::size_t{64} << 10;

// Gives `advice` for the whole pages of `unit` bytes that lie in the room's bytes [from, to).
// Only advice: where the system does not follow it, nothing changes.
void advise(std::string& room, std::size_t from, std::size_t to, std::size_t unit, int advice) {
  char* const data = room.data();
  const auto [first, last] = wholePages(reinterpret_cast<std::uintptr_t>(data), from, to, unit);
  if (last > first) madvise(data + first, last - first, advice);
}

// Pages of this size, where the system has them (transparent huge pages), take one page fault
// where small pages take 512.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

// Asks for huge pages for the part of the body's room that lies past its first huge page:
// a body that fills most of a 10 MiB room then takes a few dozen page faults instead of
// thousands, and a body too short to reach that part costs nothing more.
void adviseHugePages(std::string& room) {
  advise(room, kHugePage, room.capacity(), kHugePage, MADV_HUGEPAGE);
}

// A long body of announced length fills its room: the room's pages are set up in one call
// instead of one page fault at a time while its bytes are copied in (systems before Linux 5.14
// do not know this advice).
constexpr std::size_t kPopulateFrom = std::size_t{1} << 20;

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

BodyReader::BodyReader() = default;
BodyReader::~BodyReader() { settleRoom(); }

void BodyReader::populateRoom() {
#ifdef MADV_POPULATE_WRITE
  char* const data = text_.data();
  const auto [first, last] =
      wholePages(reinterpret_cast<std::uintptr_t>(data), 0, text_.capacity(), kPage);
  if (last <= first) return;
  // Taking the pages and zeroing them is most of the work; on a thread of its own it is done
  // beside the transfer instead of before it. The advice writes none of the room's bytes, so
  // the bytes copied in meanwhile stay as they are.
  const auto run = [room = data + first, n = last - first] {
    madvise(room, n, MADV_POPULATE_WRITE);
  };
  try {
    populating_ = std::thread(run);
  } catch (const std::system_error&) {
    run();
  }
#endif
}

void BodyReader::settleRoom() {
  if (populating_.joinable()) populating_.join();
}

void BodyReader::reset() {
  settleRoom();
  text_.clear();
  decoded_ = 0;
  gzip_ = false;
  full_ = false;
  memberOpen_ = false;
  part_ = Part::fixed;
  partBytes_ = 0;
  status_ = {};
}

void BodyReader::start(bool gzip, std::optional<std::size_t> length) {
  reset();
  // One allocation for the whole body: the announced length of a plain body, or else room up
  // to the cap. Memory that is reserved and never written is never handed out by the system,
  // so a short body of unknown length costs no more than its bytes.
  text_ = std::string();
  const bool announced = length && !gzip;
  text_.reserve(announced ? std::min(*length, kBodyCap) : kBodyCap);
  adviseHugePages(text_);
  if (announced && text_.capacity() >= kPopulateFrom) populateRoom();
  gzip_ = gzip;
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by z_
  if (gzip && !z_) z_.reset(new inflate_state);
}

bool BodyReader::write(const char* data, std::size_t n) {
  if (gzip_) return inflate(data, n);
  if (!keepsPlace(n)) settleRoom();  // the room is about to move
  const std::size_t take = std::min(n, kBodyCap - text_.size());
  text_.append(data, take);
  full_ = text_.size() == kBodyCap;
  return !full_;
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
    // The text runs past the decoded bytes by the room not yet filled, so each byte of the
    // body is zeroed once however small the pieces of input are.
    if (text_.size() == decoded_) text_.resize(std::min(kBodyCap, decoded_ + kInflateStep));
    const std::size_t room = text_.size() - decoded_;
    z.next_out = reinterpret_cast<std::uint8_t*>(text_.data() + decoded_);
    z.avail_out = static_cast<std::uint32_t>(room);
    const int rc = isal_inflate(&z);
    decoded_ += room - z.avail_out;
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
    // Room left over means the decoder has used up its input and holds nothing back.
    if (z.avail_out > 0) break;
  }
  return n - z.avail_in;
}

std::string_view BodyReader::text() const {
  const std::string_view all(text_);
  return gzip_ ? all.substr(0, decoded_) : all;
}

std::string BodyReader::take() {
  settleRoom();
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
