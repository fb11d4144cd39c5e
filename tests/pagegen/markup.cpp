// Figures, escaping and padding for the generated pages (see markup.h).
#include "pagegen/markup.h"

#include <algorithm>
#include <cstdio>

#include "text/escape.h"

namespace rigscout::pagegen {

std::string num(std::size_t n) { return std::to_string(n); }

std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const auto piece : pieces) out += piece;
  return out;
}

std::string withCommas(std::size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  // lead is the length of the short first group. For 17762 it is 2, so the comma falls before
  // index 2; for 123456 it is 0, and the i != 0 test prevents a comma at the very start. Adding 3
  // before subtracting lead keeps the unsigned value from wrapping.
  const std::size_t lead = digits.size() % 3;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (i + 3 - lead) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string cents(std::size_t c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%zu.%02zu", c / 100, c % 100);
  return buf;
}

std::string formEscape(std::string_view s) { return text::escapeQueryComponent(s); }

std::string htmlEscape(std::string_view s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string decodeAmp(std::string_view s) {
  std::string out;
  // A single pass that never looks at its own output: "&amp;amp;" becomes "&amp;", not "&".
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, 5) == "&amp;") {
      out += '&';
      i += 5;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string absolute(std::string_view host, std::string href) {
  // A rooted link leaves this step starting with "https", so the next test passes it by; a
  // relative one gets the host and a slash there.
  if (href.starts_with('/')) href = "https://" + std::string(host) + href;
  if (!href.starts_with("http")) href = "https://" + std::string(host) + "/" + href;
  return href;
}

void padTo(std::string& out, std::size_t bytes) {
  if (out.size() >= bytes) return;
  std::size_t room = bytes - out.size();
  // The comment's opening and closing take 5 bytes each, line feed included. With exactly 10 left,
  // the comment holds no filler.
  if (room < 10) {
    out.append(room, '\n');
    return;
  }
  out += "<!-- ";
  room -= 10;
  static constexpr std::string_view kFill = "layout spacer ";
  while (room > 0) {
    const std::size_t n = std::min(room, kFill.size());
    out.append(kFill.substr(0, n));
    room -= n;
  }
  out += " -->\n";
}

}  // namespace rigscout::pagegen
