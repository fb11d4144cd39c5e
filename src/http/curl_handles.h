#pragma once
// Owners of the libcurl handles the fetcher uses, and a setter that applies curl options one
// after another and reports the first that fails.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "text/error.h"

namespace rigscout::http {

struct EasyCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiCleanup {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct UrlCleanup {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;
using MultiPtr = std::unique_ptr<CURLM, MultiCleanup>;
using UrlPtr = std::unique_ptr<CURLU, UrlCleanup>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;
using CurlString = std::unique_ptr<char, CurlFree>;

// Appends one line to an owned curl_slist; on failure the list is left as it was.
inline bool append(SlistPtr& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)list.release();  // grown is the same list, now one item longer
  list.reset(grown);
  return true;
}

// Sets curl options one after another and remembers the first that fails.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}
  template <typename T>
  void operator()(CURLoption option, T value) {
    if (rc_ != CURLE_OK) return;
    rc_ = curl_easy_setopt(easy_, option, value);
    if (rc_ != CURLE_OK) failed_ = option;
  }
  // Success, or the first option that failed and why.
  Expected<void> result() const {
    if (rc_ == CURLE_OK) return {};
    const curl_easyoption* o = curl_easy_option_by_id(failed_);
    return fail(std::string("setting up the HTTP client (") + (o != nullptr ? o->name : "?") +
                "): " + curl_easy_strerror(rc_));
  }

 private:
  CURL* easy_;
  CURLcode rc_ = CURLE_OK;
  CURLoption failed_{};
};

}  // namespace rigscout::http
