// The wrapped nghttp2 functions and what they report to a transfer's H2Stream (see h2_hooks.h).
#include "http/h2_hooks.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace rigscout::http {

void H2Stream::reset() {
  headBytes = 0;
  headFields = 0;
  headTooLarge = false;
  tooManyFields = false;
  headUndecodable = false;
  bodyStarted = false;
  onHttp2 = false;
  resetStream.reset();
  resetCode = 0;
  refused = false;
  goawayCode = 0;
}

Expected<void> H2Stream::checkNotReset() const {
  if (!resetStream) return {};
  return fail("HTTP/2 stream " + std::to_string(*resetStream) +
              " was reset by the server before the response ended: " +
              nghttp2_http2_strerror(resetCode) + " (err " + std::to_string(resetCode) + ")");
}

namespace {

// nghttp2's own definition of one of the functions wrapped here.
template <typename Fn>
Fn next(const char* name) {
  void* fn = dlsym(RTLD_NEXT, name);
  if (fn == nullptr) {
    // Cannot happen while libcurl, which calls these, is linked with nghttp2.
    std::fprintf(stderr, "rigscout: nghttp2 function %s not found\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(fn);
}

// The transfer a stream belongs to: libcurl makes its easy handle the stream's user data.
H2Stream* streamOf(nghttp2_session* session, std::int32_t id) {
  void* easy = nghttp2_session_get_stream_user_data(session, id);
  if (easy == nullptr) return nullptr;  // a closed stream, or one libcurl does not know
  char* priv = nullptr;
  if (curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_PRIVATE, &priv) != CURLE_OK) {
    return nullptr;
  }
  return reinterpret_cast<H2Stream*>(priv);
}

// Calls fn(id, stream) for each open stream of this program's on the session: the client's
// streams have the odd ids below the next one, and a run opens a handful.
template <typename Fn>
void forEachOpenStream(nghttp2_session* session, Fn fn) {
  const auto next = static_cast<std::int32_t>(nghttp2_session_get_next_stream_id(session));
  for (std::int32_t id = next - 2; id > 0 && id >= next - 200; id -= 2) {
    if (H2Stream* s = streamOf(session, id)) fn(id, *s);
  }
}

// libcurl's own callbacks, the same functions for every session it makes (on_frame_send only
// from libcurl 8.3 on).
nghttp2_on_frame_recv_callback curlOnFrameRecv = nullptr;
nghttp2_on_header_callback curlOnHeader = nullptr;
nghttp2_on_frame_send_callback curlOnFrameSend = nullptr;
// Whether libcurl set the two receiving callbacks through the wrapped setters since the last
// session was made, and how many sessions were made with them in place.
bool recvWrapped = false;
bool headerWrapped = false;
int hookedSessions = 0;

int onFrameRecv(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
  if (frame->hd.type == NGHTTP2_GOAWAY) {
    // Streams above the last one the server processed were not processed at all; nghttp2 closes
    // them (as refused) once this returns.
    const std::int32_t last = frame->goaway.last_stream_id;
    const std::uint32_t code = frame->goaway.error_code;
    forEachOpenStream(session, [&](std::int32_t id, H2Stream& s) {
      if (id > last) {
        s.refused = true;
        s.goawayCode = code;
      }
    });
  } else if (H2Stream* s = streamOf(session, frame->hd.stream_id)) {
    if (frame->hd.type == NGHTTP2_DATA) s->bodyStarted = true;
    // The stream still has its transfer, so it had not ended: a reset now cuts the response
    // short, whatever its error code.
    if (frame->hd.type == NGHTTP2_RST_STREAM && !s->resetStream) {
      s->resetStream = frame->hd.stream_id;
      s->resetCode = frame->rst_stream.error_code;
      if (s->resetCode == NGHTTP2_REFUSED_STREAM) s->refused = true;
    }
  }
  return curlOnFrameRecv(session, frame, user);
}

// The response header fields that libcurl or the program acts on; the others are counted and
// go no further.
bool handedOn(std::string_view name) {
  // HTTP/2 field names are lower case.
  static constexpr std::array<std::string_view, 6> kKept = {":status",        "location",
                                                            "content-length", "content-encoding",
                                                            "content-type",   "transfer-encoding"};
  return std::ranges::find(kKept, name) != kKept.end();
}

int onHeader(nghttp2_session* session, const nghttp2_frame* frame, const std::uint8_t* name,
             std::size_t namelen, const std::uint8_t* value, std::size_t valuelen,
             std::uint8_t flags, void* user) {
  H2Stream* s = streamOf(session, frame->hd.stream_id);
  const std::string_view field(reinterpret_cast<const char*>(name), namelen);
  if (s != nullptr && !s->bodyStarted) {  // trailers are not counted
    s->headBytes += namelen + valuelen + 4;
    if (!field.starts_with(':')) ++s->headFields;
    if (s->headLimit != 0 && s->headBytes > s->headLimit) {
      s->headTooLarge = true;
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // resets this stream only
    }
    if (s->fieldLimit != 0 && s->headFields > s->fieldLimit) {
      s->tooManyFields = true;
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    if (!handedOn(field)) return 0;
  }
  return curlOnHeader(session, frame, name, namelen, value, valuelen, flags, user);
}

// A request's HEADERS frame going out shows that its stream is on an HTTP/2 session. A session
// that cannot decode a header block (a field over nghttp2's 64 KiB, or corrupt compression)
// ends the connection with GOAWAY(COMPRESSION_ERROR) and says to no stream why: the streams of
// this program still in their response head (no body yet) are the ones it failed.
int onFrameSend(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
  if (frame->hd.type == NGHTTP2_HEADERS) {
    if (H2Stream* s = streamOf(session, frame->hd.stream_id)) s->onHttp2 = true;
  } else if (frame->hd.type == NGHTTP2_GOAWAY &&
             frame->goaway.error_code == NGHTTP2_COMPRESSION_ERROR) {
    forEachOpenStream(session, [](std::int32_t /*id*/, H2Stream& s) {
      if (!s.bodyStarted) s.headUndecodable = true;
    });
  }
  return curlOnFrameSend != nullptr ? curlOnFrameSend(session, frame, user) : 0;
}

// What both session constructors do to the caller's option and callback objects (made for this
// one call) before nghttp2's own constructor runs. own receives an option object made here when
// the caller passed none; the caller of this deletes it.
const nghttp2_option* prepareSession(const nghttp2_session_callbacks* callbacks,
                                     const nghttp2_option* option, nghttp2_option** own) {
  if (option == nullptr) {
    if (nghttp2_option_new(own) != 0) return nullptr;
    option = *own;
  }
  nghttp2_option_set_max_send_header_block_length(const_cast<nghttp2_option*>(option),
                                                  kMaxRequestHeaderBlock);
  using SetSend = void (*)(nghttp2_session_callbacks*, nghttp2_on_frame_send_callback);
  static const auto setSend = next<SetSend>("nghttp2_session_callbacks_set_on_frame_send_callback");
  setSend(const_cast<nghttp2_session_callbacks*>(callbacks), &onFrameSend);
  if (recvWrapped && headerWrapped) ++hookedSessions;
  recvWrapped = headerWrapped = false;
  return option;
}

}  // namespace

int h2SessionsHooked() { return hookedSessions; }

}  // namespace rigscout::http

using rigscout::http::curlOnFrameRecv;
using rigscout::http::curlOnFrameSend;
using rigscout::http::curlOnHeader;
using rigscout::http::next;
using rigscout::http::prepareSession;

extern "C" {

// NOLINTBEGIN(readability-identifier-naming): nghttp2's names

int nghttp2_session_client_new2(nghttp2_session** session_ptr,
                                const nghttp2_session_callbacks* callbacks, void* user_data,
                                const nghttp2_option* option) {
  using Fn =
      int (*)(nghttp2_session**, const nghttp2_session_callbacks*, void*, const nghttp2_option*);
  static const auto real = next<Fn>("nghttp2_session_client_new2");
  nghttp2_option* own = nullptr;
  option = prepareSession(callbacks, option, &own);
  if (option == nullptr) return NGHTTP2_ERR_NOMEM;
  const int rc = real(session_ptr, callbacks, user_data, option);
  if (own != nullptr) nghttp2_option_del(own);
  return rc;
}

int nghttp2_session_client_new3(nghttp2_session** session_ptr,
                                const nghttp2_session_callbacks* callbacks, void* user_data,
                                const nghttp2_option* option, nghttp2_mem* mem) {
  using Fn = int (*)(nghttp2_session**, const nghttp2_session_callbacks*, void*,
                     const nghttp2_option*, nghttp2_mem*);
  static const auto real = next<Fn>("nghttp2_session_client_new3");
  nghttp2_option* own = nullptr;
  option = prepareSession(callbacks, option, &own);
  if (option == nullptr) return NGHTTP2_ERR_NOMEM;
  const int rc = real(session_ptr, callbacks, user_data, option, mem);
  if (own != nullptr) nghttp2_option_del(own);
  return rc;
}

void nghttp2_session_callbacks_set_on_frame_recv_callback(
    nghttp2_session_callbacks* cbs, nghttp2_on_frame_recv_callback on_frame_recv_callback) {
  using Fn = void (*)(nghttp2_session_callbacks*, nghttp2_on_frame_recv_callback);
  static const auto real = next<Fn>("nghttp2_session_callbacks_set_on_frame_recv_callback");
  if (on_frame_recv_callback == nullptr) {
    real(cbs, nullptr);
    return;
  }
  curlOnFrameRecv = on_frame_recv_callback;
  rigscout::http::recvWrapped = true;
  real(cbs, &rigscout::http::onFrameRecv);
}

void nghttp2_session_callbacks_set_on_header_callback(
    nghttp2_session_callbacks* cbs, nghttp2_on_header_callback on_header_callback) {
  using Fn = void (*)(nghttp2_session_callbacks*, nghttp2_on_header_callback);
  static const auto real = next<Fn>("nghttp2_session_callbacks_set_on_header_callback");
  if (on_header_callback == nullptr) {
    real(cbs, nullptr);
    return;
  }
  curlOnHeader = on_header_callback;
  rigscout::http::headerWrapped = true;
  real(cbs, &rigscout::http::onHeader);
}

// libcurl 8.3 and later set a callback of their own for sent frames (it names the GOAWAY a
// session sends); the session constructors put onFrameSend in its place, which calls it.
void nghttp2_session_callbacks_set_on_frame_send_callback(
    nghttp2_session_callbacks* cbs, nghttp2_on_frame_send_callback on_frame_send_callback) {
  using Fn = void (*)(nghttp2_session_callbacks*, nghttp2_on_frame_send_callback);
  static const auto real = next<Fn>("nghttp2_session_callbacks_set_on_frame_send_callback");
  if (on_frame_send_callback != &rigscout::http::onFrameSend) {
    curlOnFrameSend = on_frame_send_callback;
  }
  real(cbs, on_frame_send_callback);
}

// NOLINTEND(readability-identifier-naming)

}  // extern "C"
