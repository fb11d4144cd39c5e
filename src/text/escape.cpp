// Query-component escaping (see escape.h).
#include "text/escape.h"

namespace rigscout::text {

std::string escapeQueryComponent(std::string_view query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(query.size() * 3);
  for (const char ch : query) {
    // Where char is signed, bytes from 0x80 up are negative, and c >> 4 would then index before
    // the start of kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      // The high nibble comes first: '/' is 0x2F and becomes %2F.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace rigscout::text
