#pragma once
// Reading a response body: the bytes of the final response, gzip-decoded when gzip is its
// content coding (no other coding is decoded), cut silently at kBodyCap, a corrupt or cut-short
// gzip stream being a read failure. The deflate data of each gzip member is decoded by ISA-L's
// igzip; the member headers are read here, by the rules zlib applies to them. The pages of a
// long body's buffer are set up a little ahead of its bytes, and those of bytes its reader is
// finished with given back, on a thread of their own while the body arrives. The anti-bot test
// is run on the body as it is written: on that thread, while there is one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "scrape/blocked.h"
#include "text/error.h"

struct inflate_state;

namespace rigscout::http {

// At most this many bytes of a response body are read, counted after gzip decoding.
inline constexpr std::size_t kBodyCap = 10'485'760;

// The whole pages of `unit` bytes (a power of two) among the bytes [from, to) of the memory at
// `address`, as offsets from it: [first, last), empty when there are none.
std::pair<std::size_t, std::size_t> wholePages(std::uintptr_t address, std::size_t from,
                                               std::size_t to, std::size_t unit);

class BodyReader {
 public:
  BodyReader();
  ~BodyReader();
  BodyReader(const BodyReader&) = delete;
  BodyReader& operator=(const BodyReader&) = delete;
  BodyReader(BodyReader&&) = delete;
  BodyReader& operator=(BodyReader&&) = delete;

  void reset();

  // Called when the response head is complete, with the announced length of the body as sent,
  // and the anti-bot test to run on the body (or none): it is reset here, and run on each
  // longer body until take. The test must outlive the reader, or the next reset or start.
  void start(bool gzip, std::optional<std::size_t> length, scrape::BlockedTest* test = nullptr);

  // Takes n more bytes off the wire. False when the transfer should stop: the cap is reached
  // (full()) or the compressed stream is corrupt (status()).
  bool write(const char* data, std::size_t n);

  // Called when the body has ended normally: a gzip member cut short is an error.
  bool finish();

  // The first `before` bytes of the body are read no more, neither while it arrives nor once
  // it is taken: the memory of whole pages among them that the anti-bot test does not need
  // either may be given back to the system, and those bytes then read as zero bytes. Only a
  // long body's buffer gives pages back.
  void giveBack(std::size_t before);

  // A long body may come: the pages' thread starts now, so that its start overlaps the wait for
  // the network rather than holding up the body's first bytes. It waits for a long body, and
  // ends unused with the reader should none come.
  void expectLong();

  // Whether n more bytes off the wire leave the body read so far where it is: a plain body
  // moves when it outgrows the buffer made for its announced length; a gzip body's buffer holds
  // the cap.
  bool keepsPlace(std::size_t n) const;

  bool full() const { return full_; }
  // Success, or why the body could not be read.
  const Expected<void>& status() const { return status_; }
  std::string take();
  // The body read so far.
  std::string_view text() const;

 private:
  // The decoder's state, kept from one body to the next (it is tens of kilobytes).
  struct StateDelete {
    void operator()(inflate_state* s) const;
  };

  // Where the reader stands in the current gzip member: its header, field by field, or its
  // deflate data and trailer.
  enum class Part : std::uint8_t { fixed, extraLength, extra, name, comment, headerCrc, data };

  class Pager;

  // Hands the pager the body's length each time it has grown by a step, starting the pager
  // once a long body has the length at which it has one. settlePages stops the pager, before
  // the buffer moves or goes.
  void grown() {
    if (text_.size() >= nextPagerNote_) notePager();
  }
  void notePager();
  void settlePages();

  bool inflate(const char* data, std::size_t n);
  // Reads header bytes from data; returns how many it took, or nullopt for a bad header.
  std::optional<std::size_t> readHeader(const std::uint8_t* data, std::size_t n);
  // Decodes deflate data from data; returns how many bytes it took, or nullopt when it stops
  // the transfer (cap reached, corrupt data).
  std::optional<std::size_t> decode(const std::uint8_t* data, std::size_t n);

  std::string text_;
  scrape::BlockedTest* test_ = nullptr;  // run on the body as it is written, when set
  std::unique_ptr<Pager> pager_;         // setting up and giving back the pages of text_'s buffer
  std::unique_ptr<Pager> spare_;         // a pager started ahead, waiting for a long body
  std::unique_ptr<Pager> stopped_;       // the last pager that stopped, its thread not yet joined
  // text_'s length at which the pager hears of it next: when the buffer is long enough to have
  // one, the length at which it starts; never, once it has moved or the pager could not start
  std::size_t nextPagerNote_ = 0;
  std::size_t nextGiveBack_ = 0;  // the giveBack bound at which the pager hears of it next
  std::size_t decoded_ = 0;       // of a gzip body, the bytes of text_ decoded so far
  std::unique_ptr<inflate_state, StateDelete> z_;
  bool gzip_ = false;
  bool full_ = false;
  bool memberOpen_ = false;  // bytes of a gzip member were fed and its end not yet seen
  Part part_ = Part::fixed;
  std::uint32_t partBytes_ = 0;  // bytes of the current header part read so far
  std::uint32_t flags_ = 0;
  std::uint32_t field_ = 0;  // the little-endian value of the current two-byte field
  std::uint32_t headerCrc_ = 0;
  Expected<void> status_;
};

}  // namespace rigscout::http
