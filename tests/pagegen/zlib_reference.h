#pragma once
// zlib as the reference for the fetcher's gzip body reader: the encoder the tests and the fuzz
// seeds make gzip members with, and the decoder they hold the reader's output to (the whole
// stream at once).

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rigscout::pagegen {

// The optional header fields of a gzip member (RFC 1952): file name, comment, extra field and
// header CRC, each with fixed contents.
struct GzipFields {
  bool name = false;
  bool comment = false;
  bool extra = false;
  bool hcrc = false;
};

// One gzip member of `text` made by zlib at `level` with `strategy`; nullopt if zlib fails.
inline std::optional<std::string> zlibGzip(std::string_view text, int level,
                                           int strategy = Z_DEFAULT_STRATEGY,
                                           GzipFields fields = {}) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, strategy) != Z_OK) {
    return std::nullopt;
  }
  gz_header head{};
  std::string name = "page.html";
  std::string comment = "a comment";
  std::string extra = std::string("AB\x04\x00xyzw", 8);
  head.os = 3;
  if (fields.name) head.name = reinterpret_cast<Bytef*>(name.data());
  if (fields.comment) head.comment = reinterpret_cast<Bytef*>(comment.data());
  if (fields.extra) {
    head.extra = reinterpret_cast<Bytef*>(extra.data());
    head.extra_len = static_cast<uInt>(extra.size());
  }
  head.hcrc = fields.hcrc ? 1 : 0;
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const bool made = deflateSetHeader(&z, &head) == Z_OK && deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(z.total_out);
  deflateEnd(&z);
  if (!made) return std::nullopt;
  return out;
}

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
