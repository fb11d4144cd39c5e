// Quoting for messages, and control characters replaced before text reaches a terminal.
#include "text/quote.h"

#include <utf8proc.h>

#include <cstdio>

#include "text/utf8.h"

namespace rigscout::text {

namespace {

bool isPrintable(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

// Pads with zeros to `digits` lower-case hex digits. The longest result, \U and eight digits,
// takes 11 bytes with its terminator and fits buf.
void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  out += buf;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    const Rune r = decodeRune(s, pos);
    // This test has to come first: an invalid byte decodes to U+FFFD, which is itself printable,
    // so only `valid` tells it from a real U+FFFD in the text.
    if (!r.valid) {
      appendHex(out, "\\x", static_cast<unsigned char>(s[pos]), 2);
    } else if (r.cp == '"' || r.cp == '\\') {
      out += '\\';
      out += static_cast<char>(r.cp);
    } else if (isPrintable(r.cp)) {
      out.append(s.substr(pos, r.len));
    } else {
      switch (r.cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r.cp < 0x20 || r.cp == 0x7F) {
            appendHex(out, "\\x", r.cp, 2);
          } else if (r.cp < 0x10000) {
            appendHex(out, "\\u", r.cp, 4);
          } else {
            appendHex(out, "\\U", r.cp, 8);
          }
      }
    }
    pos += r.len;
  }
  out += '"';
  return out;
}

std::string replaceControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const Rune r = decodeRune(s, pos);
    // The ranges apply to the decoded code point, not to bytes: U+009B, encoded C2 9B, becomes a
    // single '?', while the 9B inside C3 9B (U+00DB) stays.
    if (r.valid && (r.cp < 0x20 || (r.cp >= 0x7F && r.cp <= 0x9F))) {
      out += '?';
    } else {
      out.append(s.substr(pos, r.len));
    }
    pos += r.len;
  }
  return out;
}

}  // namespace rigscout::text
