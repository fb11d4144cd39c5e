// URL handling: parsing, resolving a Location, and the forms of an address (see url.h).
#include "http/url.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "http/ascii.h"
#include "text/quote.h"

namespace rigscout::http {

namespace {

Expected<void> checkNoControls(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return fail("invalid control character in URL");
  }
  return {};
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Fails on the first "%" of s that is not followed by two hexadecimal digits.
Expected<void> checkEscapes(std::string_view s) {
  for (std::size_t at = s.find('%'); at != std::string_view::npos; at = s.find('%', at + 1)) {
    if (at + 2 < s.size() && isHexDigit(s[at + 1]) && isHexDigit(s[at + 2])) continue;
    return fail("invalid URL escape " + text::quote(s.substr(at, 3)));
  }
  return {};
}

bool isScheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
}

// The scheme of ref when ref starts with one ("scheme:..."); "" for a relative reference.
std::string_view schemeOf(std::string_view ref) {
  const std::size_t colon = ref.find(':');
  if (colon == std::string_view::npos || colon > ref.find_first_of("/?#")) return {};
  const std::string_view scheme = ref.substr(0, colon);
  return isScheme(scheme) ? scheme : std::string_view();
}

bool isWebScheme(std::string_view scheme) {
  return asciiEqualFold(scheme, "http") || asciiEqualFold(scheme, "https");
}

// An http or https address whose scheme is not followed by "//" and a non-empty authority names
// no host; curl's parser would take a path segment for one ("https:/host/x", "https:///host/x").
Expected<void> checkHost(std::string_view ref) {
  const std::string_view scheme = schemeOf(ref);
  if (scheme.empty() || !isWebScheme(scheme)) return {};
  const std::string_view rest = ref.substr(scheme.size() + 1);
  if (rest.starts_with("//") && rest.size() > 2 && rest.find_first_of("/?#\\", 2) != 2) {
    return {};
  }
  return fail(curl_url_strerror(CURLUE_NO_HOST));
}

// Where the authority of ref ("scheme://authority..." or "//authority...") ends; 0 when ref
// has none.
std::size_t authorityEnd(std::string_view ref) {
  std::size_t start = 0;
  if (ref.starts_with("//")) {
    start = 2;
  } else if (const auto colon = ref.find(':'); colon != std::string_view::npos &&
                                               isScheme(ref.substr(0, colon)) &&
                                               ref.substr(colon + 1).starts_with("//")) {
    start = colon + 3;
  } else {
    return 0;
  }
  return std::min(ref.find_first_of("/?#", start), ref.size());
}

// ref with the bytes after its authority that curl's own encoding would get wrong escaped: a
// backslash as %5C (curl leaves it raw, and servers and proxies that read it as "/" would see
// another path), and every byte from 0x80 up (raw UTF-8) in upper-case hexadecimal, the form
// RFC 3986 (section 2.1) asks for and every other escape the program makes has.
std::string escapeAfterAuthority(std::string_view ref) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  const std::size_t from = authorityEnd(ref);
  std::string out(ref.substr(0, from));
  for (const char c : ref.substr(from)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "%5C";
    } else if (b >= 0x80) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Expected<Url> Url::parse(std::string_view raw) {
  if (auto ok = checkNoControls(raw); !ok) return fail(ok.error());
  if (auto ok = checkHost(raw); !ok) return fail(ok.error());
  UrlPtr u(curl_url());
  if (!u) return fail("out of memory");
  const std::string copy = escapeAfterAuthority(raw);
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), kUrlFlags)) {
    return fail(curl_url_strerror(rc));
  }
  return Url(std::move(u));
}

Expected<Url> Url::resolve(std::string_view ref) const {
  if (auto ok = checkNoControls(ref); !ok) return fail(ok.error());
  if (auto ok = checkEscapes(ref); !ok) return fail(ok.error());
  if (auto ok = checkHost(ref); !ok) return fail(ok.error());
  UrlPtr u(curl_url_dup(u_.get()));
  if (!u) return fail("out of memory");
  const std::string copy = escapeAfterAuthority(ref);
  // A reference that is only a fragment names this same document; curl's own resolution
  // would drop the last path segment.
  const bool fragmentOnly = !copy.empty() && copy[0] == '#';
  const CURLUcode rc = fragmentOnly
                           ? curl_url_set(u.get(), CURLUPART_FRAGMENT, copy.c_str() + 1, kUrlFlags)
                           : curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), kUrlFlags);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  return Url(std::move(u));
}

std::string Url::part(CURLUPart which, unsigned flags) const {
  char* out = nullptr;
  if (curl_url_get(u_.get(), which, &out, flags) != CURLUE_OK) return {};
  const CurlString owned(out);
  return owned ? std::string(owned.get()) : std::string();
}

bool Url::hasEmptyQuery() const {
  // libcurl 8.8 and later tell an empty query from none only when asked to.
#ifdef CURLU_GET_EMPTY
  constexpr unsigned kGetEmpty = CURLU_GET_EMPTY;
#else
  constexpr unsigned kGetEmpty = 0;
#endif
  char* query = nullptr;
  if (curl_url_get(u_.get(), CURLUPART_QUERY, &query, kGetEmpty) != CURLUE_OK) return false;
  const CurlString owned(query);
  return owned && owned.get()[0] == '\0';
}

std::string Url::str() const {
  std::string s = part(CURLUPART_URL);
  // curl writes an empty query as no query at all.
  if (hasEmptyQuery()) s.insert(std::min(s.find('#'), s.size()), 1, '?');
  return s;
}

std::string Url::emptyQueryTarget(bool absoluteForm) const {
  if (!hasEmptyQuery()) return {};
  if (absoluteForm) {
    std::string s = str();
    return s.substr(0, std::min(s.find('#'), s.size()));
  }
  return part(CURLUPART_PATH) + "?";
}

std::string Url::hostName() const {
  std::string h = part(CURLUPART_HOST);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h;
}

std::string Url::referer() const {
  UrlPtr u(curl_url_dup(u_.get()));
  if (!u) return {};
  curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return Url(std::move(u)).str();
}

bool Url::hasUserInfo() const {
  const auto present = [this](CURLUPart which) {
    char* out = nullptr;
    const CURLUcode rc = curl_url_get(u_.get(), which, &out, 0);
    const CurlString owned(out);
    return rc == CURLUE_OK;
  };
  return present(CURLUPART_USER) || present(CURLUPART_PASSWORD);
}

bool Url::dropUserInfo() {
  return curl_url_set(u_.get(), CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
         curl_url_set(u_.get(), CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
         curl_url_set(u_.get(), CURLUPART_OPTIONS, nullptr, 0) == CURLUE_OK && !hasUserInfo();
}

std::optional<OtherUri> otherSchemeUri(std::string_view ref) {
  const std::string_view scheme = schemeOf(ref);
  if (scheme.empty() || isWebScheme(scheme) || authorityEnd(ref) != 0) return std::nullopt;
  if (!checkNoControls(ref) || !checkEscapes(ref)) return std::nullopt;
  OtherUri uri;
  uri.scheme = asciiLower(scheme);
  uri.shown = uri.scheme + std::string(ref.substr(scheme.size()));
  return uri;
}

std::string withoutUserInfo(std::string_view address) {
  const std::size_t sep = address.find("://");
  if (sep == std::string_view::npos) return std::string(address);
  const std::size_t start = sep + 3;
  const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
  const std::size_t at = address.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, start)) + std::string(address.substr(start + at + 1));
}

std::string getError(std::string_view address, std::string_view cause) {
  std::string out = "Get ";
  out += text::quote(address);
  out += ": ";
  out += cause;
  return out;
}

}  // namespace rigscout::http
