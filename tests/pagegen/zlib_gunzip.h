#pragma once
// The reference gzip decoder the tests and the fuzz targets hold the fetcher's body reader to:
// zlib, the whole stream at once.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rigscout::pagegen {

// zlib's reading of a gzip body: members one after another, cut silently at the cap; nullopt
// for a corrupt or cut-short stream.
inline std::optional<std::string> zlibGunzip(std::string_view in, std::size_t cap) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  bool open = false;
  bool ended = false;
  bool failed = false;
  while (z.avail_in > 0) {
    if (ended) {
      inflateReset(&z);
      ended = false;
    }
    open = true;
    const std::size_t old = out.size();
    const std::size_t room = std::min<std::size_t>(cap - old, 1 << 16);
    out.resize(old + room);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + old);
    z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&z, Z_NO_FLUSH);
    out.resize(old + room - z.avail_out);
    if (rc == Z_STREAM_END) {
      open = false;
      ended = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      failed = true;
      break;
    }
    if (out.size() == cap) {
      open = false;
      break;
    }
    if (rc == Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  if (failed || open) return std::nullopt;
  return out;
}

}  // namespace rigscout::pagegen
