#pragma once
// What libcurl does not let a program see or set in the HTTP/2 sessions it runs on nghttp2,
// reached by wrapping the nghttp2 functions that libcurl calls to set a session up. libcurl
// 7.88 (Debian 12) makes sessions with nghttp2_session_client_new2, libcurl 8.11.1 and later
// (Debian 13) with nghttp2_session_client_new3; both set their callbacks one by one.
//   - the session constructors: the largest request header block a session sends is raised
//     from nghttp2's 64 KiB to kMaxRequestHeaderBlock, so that a long address is sent like any
//     other (libcurl's own 1 MiB request buffer is then the limit, for both protocols); and a
//     callback for sent frames is put in, chained to libcurl's own where it has one (8.3 and
//     later), so that a session reports the GOAWAY it sends when it cannot decode a response
//     header block;
//   - the setters of the frame-received and header-field callbacks: the frames and header fields
//     each session receives reach the transfer's H2Stream before they reach libcurl. libcurl
//     takes a stream reset with NO_ERROR in the middle of a body for the body's end, reports to no
//     program which streams a GOAWAY left unprocessed, and holds a response head of at most
//     128 KiB (7.88) or 5,000 fields (8.x) itself: the fields of a head are counted here
//     against the program's own limits, and only those that libcurl or the program acts on are
//     handed to libcurl;
//   - the setter of the frame-sent callback, so that libcurl's own is chained, not replaced.
// The program's definitions of these functions take the place of nghttp2's for libcurl (the
// dynamic linker looks in the executable first) and hand on to nghttp2's own, found with
// dlsym(RTLD_NEXT). libcurl is the only user of nghttp2 in the process. A transfer's
// CURLOPT_PRIVATE points at its H2Stream. h2SessionsHooked() lets the tests see that the
// wrapping still takes effect with the libcurl the program runs on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "text/error.h"

namespace rigscout::http {

inline constexpr std::size_t kMaxRequestHeaderBlock = std::size_t{2} << 20;  // 2 MiB

// What the HTTP/2 session reported about one transfer's stream.
struct H2Stream {
  // The response head may hold maxBytes bytes of header fields (name, value and 4 for the
  // separators) and maxFields fields besides ":status"; 0 for no limit. A larger one resets
  // the stream.
  H2Stream(std::size_t maxBytes = 0, std::size_t maxFields = 0)
      : headLimit(maxBytes), fieldLimit(maxFields) {}

  std::size_t headLimit;
  std::size_t fieldLimit;
  std::size_t headBytes = 0;
  std::size_t headFields = 0;
  bool headTooLarge = false;     // over headLimit bytes
  bool tooManyFields = false;    // over fieldLimit fields
  bool headUndecodable = false;  // the session gave up decoding the response head
  bool bodyStarted = false;
  bool onHttp2 = false;  // the request went out on an HTTP/2 session
  // The server reset the stream before it ended: its id and error code.
  std::optional<std::int32_t> resetStream;
  std::uint32_t resetCode = 0;
  // The server said it did not process the stream: RST_STREAM(REFUSED_STREAM), or a GOAWAY
  // whose last stream id is below it. A request refused so may be sent again.
  bool refused = false;
  std::uint32_t goawayCode = 0;  // that GOAWAY's error code

  // Ready for a new transfer; the limits stay.
  void reset();
  // Success, or the stream was reset: "HTTP/2 stream 1 was reset by the server before the
  // response ended: NO_ERROR (err 0)".
  Expected<void> checkNotReset() const;
};

// How many HTTP/2 sessions were made with every wrapped callback in place.
int h2SessionsHooked();

}  // namespace rigscout::http
