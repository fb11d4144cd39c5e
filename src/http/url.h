#pragma once
// URL handling for the fetcher, on curl's URL API: parsing an absolute address, resolving a
// redirect's Location against the current hop, and the forms an address takes on the wire and
// in texts (the request address, scheme, host, port, the Referer form, the address without the
// user information that no request ever carries).

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "http/curl_handles.h"
#include "text/error.h"

namespace rigscout::http {

// How parsed addresses are normalised: any scheme is accepted here (get checks it), bytes that
// cannot stand in a URL are percent-encoded, and spaces are taken as written.
inline constexpr unsigned kUrlFlags =
    CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

// One parsed absolute URL. A backslash after the authority is taken as the byte it is and
// percent-encoded (%5C), like the other bytes that cannot stand in a path or query.
class Url {
 public:
  static Expected<Url> parse(std::string_view raw);

  // ref resolved against this URL. A reference with a "%" that does not start a percent-escape
  // (two hexadecimal digits) does not parse, nor does an http or https address without "//"
  // and a host after its scheme. (parse holds to the same rule for the host.)
  Expected<Url> resolve(std::string_view ref) const;

  std::string part(CURLUPart which, unsigned flags = 0) const;

  // The whole URL; an empty query keeps its "?" ("/path?").
  std::string str() const;
  std::string scheme() const { return part(CURLUPART_SCHEME); }

  // The request target of an address whose query is empty ("/path?"; absoluteForm, for a plain
  // http request through a proxy: the whole address less its fragment); "" for any other
  // address. libcurl 8.8 and later would send such an address without its "?".
  std::string emptyQueryTarget(bool absoluteForm) const;

  // The host without the brackets of an IPv6 literal.
  std::string hostName() const;
  std::string port() const { return part(CURLUPART_PORT, CURLU_DEFAULT_PORT); }

  // This URL as a Referer: without user information and fragment.
  std::string referer() const;

  // True when the URL names a user or a password.
  bool hasUserInfo() const;
  // Drops the user name, password and login options; false when they could not be dropped.
  bool dropUserInfo();

 private:
  explicit Url(UrlPtr u) : u_(std::move(u)) {}
  bool hasEmptyQuery() const;

  UrlPtr u_;
};

// A valid URI of a scheme other than http and https that has no authority ("data:...",
// "javascript:...", "mailto:..."): no request can be made to it, and curl's URL API cannot hold
// it. scheme is lower-cased; shown is the URI with that scheme and the rest as written.
struct OtherUri {
  std::string scheme;
  std::string shown;
};
std::optional<OtherUri> otherSchemeUri(std::string_view ref);

// address as written, less the user information of its authority ("user:secret@").
std::string withoutUserInfo(std::string_view address);

// "Get "<address>": <cause>", the form of an error about one request.
std::string getError(std::string_view address, std::string_view cause);

}  // namespace rigscout::http
