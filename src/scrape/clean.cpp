#include "scrape/clean.h"

#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "text/pattern.h"
#include "text/space.h"

namespace rigscout::scrape {

namespace {

// A script or style element, both tags and content.
const text::Pattern scriptRe("(?is)<script[^>]*>.*?</script>");
const text::Pattern styleRe("(?is)<style[^>]*>.*?</style>");

// The references the pages use, in the order in which they are tried. None is a prefix of
// another, so at most one can start at a position.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kReferences = {{
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&#x27;", "'"},
    {"&nbsp;", " "},
}};

// Every match of `re` in `s` replaced by one space; the text between matches is copied.
std::string replaceBySpace(const text::Pattern& re, std::string_view s) {
  const text::Subject subject(s);
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  // Only the bounds of each match are needed, which keeps RE2 on its fast DFA path.
  re.forEach(subject, 0, [&](std::span<const std::string_view> g) {
    const auto start = static_cast<std::size_t>(g[0].data() - s.data());
    out.append(s.substr(copied, start - copied));
    out += ' ';
    copied = start + g[0].size();
  });
  out.append(s.substr(copied));
  return out;
}

// True unless `s` certainly holds no "</script>" and no "</style>", without which neither
// element can match: looks for "</", an s (ASCII in either case, or the long s U+017F, which
// folds to s), and "cript>" or "tyle>" in either letter case (their letters fold to nothing
// else).
bool mayCloseScriptOrStyle(std::string_view s) {
  const auto restIs = [&](std::size_t pos, std::string_view lower) {
    if (s.size() - pos < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      char c = s[pos + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower[i]) return false;
    }
    return true;
  };
  for (std::size_t p = s.find("</"); p != std::string_view::npos; p = s.find("</", p + 1)) {
    std::size_t q = p + 2;
    if (q < s.size() && (s[q] == 's' || s[q] == 'S')) {
      ++q;
    } else if (s.substr(q, 2) == "\xC5\xBF") {
      q += 2;
    } else {
      continue;
    }
    if (restIs(q, "cript>") || restIs(q, "tyle>")) return true;
  }
  return false;
}

// Every tag replaced by one space, left to right: what replacing each match of "(?s)<[^>]+>"
// gives. A match is a '<', at least one character other than '>', and the first '>' after
// them; '>' is one byte and never part of another character, so bytes can be scanned.
std::string replaceTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t lt = s.find('<');
  while (lt != std::string_view::npos) {
    if (lt + 1 < s.size() && s[lt + 1] == '>') {  // "<>" is not a tag
      lt = s.find('<', lt + 1);
      continue;
    }
    const std::size_t gt = s.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // no tag can close any more
    out.append(s.substr(copied, lt - copied));
    out += ' ';
    copied = gt + 1;
    lt = s.find('<', copied);
  }
  out.append(s.substr(copied));
  return out;
}

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space collapsed for ASCII text, where it is exactly U+0009..U+000D and U+0020.
std::string collapseAscii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pendingSpace = false;
  for (const char c : s) {
    if (isAsciiSpace(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += c;
  }
  return out;
}

// True for ASCII text that collapsing leaves as it is: single spaces between other characters.
bool tidyAscii(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ' ') {
      if (i == 0 || i + 1 == s.size() || s[i + 1] == ' ') return false;
    } else if (isAsciiSpace(c)) {
      return false;
    }
  }
  return true;
}

bool isAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string htmlUnescape(std::string_view s) {
  std::string out;
  appendUnescaped(out, s);
  return out;
}

void appendUnescaped(std::string& out, std::string_view s) {
  std::size_t amp = s.find('&');
  if (amp == std::string_view::npos) {
    out.append(s);
    return;
  }
  out.reserve(out.size() + s.size());
  std::size_t copied = 0;
  while (amp != std::string_view::npos) {
    out.append(s.substr(copied, amp - copied));
    const std::string_view rest = s.substr(amp);
    std::size_t consumed = 1;
    bool replaced = false;
    for (const auto& [ref, text] : kReferences) {
      if (rest.starts_with(ref)) {
        out += text;
        consumed = ref.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += '&';
    copied = amp + consumed;
    amp = s.find('&', copied);
  }
  out.append(s.substr(copied));
}

std::string stripScripts(std::string_view s) {
  if (!mayCloseScriptOrStyle(s)) return std::string(s);
  return replaceBySpace(styleRe, replaceBySpace(scriptRe, s));
}

std::string stripTags(std::string_view s) {
  // Every element and tag begins with '<'.
  if (s.find('<') == std::string_view::npos) return std::string(s);
  return replaceTags(stripScripts(s));
}

std::string cleanText(std::string_view s) {
  // The no-break space U+00A0 is white space to the field splitting, so turning it into an
  // ordinary space first would change nothing: splitting removes it either way.
  const bool hasReference = s.find('&') != std::string_view::npos;
  std::string decoded;
  if (hasReference) decoded = htmlUnescape(s);
  const std::string_view t = hasReference ? std::string_view(decoded) : s;
  // The references decode to ASCII, so ASCII stays ASCII, and its white space is ASCII only.
  if (isAscii(t)) return tidyAscii(t) ? std::string(t) : collapseAscii(t);
  return text::collapseSpace(t);
}

std::string cleanFragment(std::string_view s) {
  // Most fragments are short ASCII text with single spaces and no markup or reference, which
  // cleaning leaves as it is; one look at each byte tells.
  bool plain = true;
  for (std::size_t i = 0; i < s.size() && plain; ++i) {
    const char c = s[i];
    if (c == ' ') {
      plain = i != 0 && i + 1 != s.size() && s[i + 1] != ' ';
    } else {
      plain = static_cast<unsigned char>(c) < 0x80 && c != '<' && c != '&' && !isAsciiSpace(c);
    }
  }
  if (plain) return std::string(s);
  if (s.find('<') == std::string_view::npos) return cleanText(s);
  return cleanText(stripTags(s));
}

std::string firstMatch(std::string_view s, std::string_view pattern) {
  return text::Pattern(pattern).firstGroup(s);
}

}  // namespace rigscout::scrape
