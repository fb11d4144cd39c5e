// The body reader's gzip decoding on arbitrary bytes, fed in pieces whose size the first byte
// picks, against zlib's inflate of the whole stream: the same text, or a failure for both.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "http/body.h"
#include "pagegen/zlib_reference.h"

using rigscout::fuzz::require;
using rigscout::http::BodyReader;
using rigscout::http::kBodyCap;

namespace {

std::optional<std::string> readerGunzip(std::string_view in, std::size_t piece) {
  BodyReader r;
  r.start(true, in.size());
  for (std::size_t pos = 0; pos < in.size(); pos += piece) {
    if (!r.write(in.data() + pos, std::min(piece, in.size() - pos))) {
      if (r.full()) return r.take();
      require(!r.status(), "stopped without an error or a full body");
      return std::nullopt;
    }
  }
  if (!r.finish()) return std::nullopt;
  return r.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::optional<std::string> want = rigscout::pagegen::zlibGunzip(stream, kBodyCap);
  for (const std::size_t p : {piece, std::max<std::size_t>(stream.size(), 1)}) {
    const std::optional<std::string> got = readerGunzip(stream, p);
    require(got.has_value() == want.has_value(),
            want ? "the reader failed where zlib reads the stream" : "the reader read a bad stream",
            stream);
    if (want) require(*got == *want, "the reader's text differs from zlib's", stream);
  }
  return 0;
}
