// The trust store from SSL_CERT_FILE and SSL_CERT_DIR (see trust.h). A bundle is read block by
// block, so one block that does not parse costs only itself; a file or folder that cannot be
// read contributes nothing, and verification stays on with whatever did load.
#include "http/trust.h"

#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "http/cert_index.h"
#include "http/cert_links.h"
#include "http/environment.h"

namespace rigscout::http {

void X509StoreFree::operator()(X509_STORE* s) const { X509_STORE_free(s); }

namespace {

// The whole content of a regular file (a symbolic link is followed); "" for anything else.
std::string readRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return std::move(content).str();
}

// Fills a store from PEM texts. A block runs from its BEGIN line to the next END line, unless
// another BEGIN line comes first: then the unended block is dropped and the next one starts
// there. Each certificate block is filed in the index (which parses it when a verification asks
// for its subject); other blocks and the text around them are passed over. A block already met
// (the same base64 text, white space aside) is not filed again: a folder such as /etc/ssl/certs
// holds each certificate up to three times, in the bundle, under its own name and under its
// hashed name.
class CertificateLoader {
 public:
  explicit CertificateLoader(CertificateIndex& index) : index_(index) {}

  void add(std::string_view text) {
    static constexpr std::string_view kBegin = "-----BEGIN ";
    static constexpr std::string_view kEnd = "-----END ";
    std::size_t pos = text.find(kBegin);
    while (pos != std::string_view::npos) {
      const std::size_t end = text.find(kEnd, pos + kBegin.size());
      if (end == std::string_view::npos) break;
      const std::size_t next = text.find(kBegin, pos + kBegin.size());
      if (next < end) {
        pos = next;
        continue;
      }
      std::size_t stop = text.find('\n', end);
      stop = stop == std::string_view::npos ? text.size() : stop + 1;
      addBlock(text.substr(pos, stop - pos));
      pos = text.find(kBegin, stop);
    }
    ERR_clear_error();  // what did not parse must not surface in a later TLS error
  }

 private:
  void addBlock(std::string_view block) {
    std::string key;
    key.reserve(block.size());
    for (const char c : block) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') key += c;
    }
    if (!seen_.insert(std::move(key)).second) return;
    index_.file(block);
  }

  CertificateIndex& index_;
  std::unordered_set<std::string> seen_;
};

// SSL_CERT_DIR's folders, as a colon-separated list; empty entries are passed over.
std::vector<std::string> certFolders(const std::string& list) {
  std::vector<std::string> dirs;
  for (std::size_t pos = 0; pos <= list.size();) {
    const std::size_t colon = std::min(list.find(':', pos), list.size());
    if (colon > pos) dirs.push_back(list.substr(pos, colon - pos));
    pos = colon + 1;
  }
  return dirs;
}

std::string curlDefault(CURL* easy, CURLINFO which) {
  char* path = nullptr;
  if (easy == nullptr || curl_easy_getinfo(easy, which, &path) != CURLE_OK || path == nullptr) {
    return {};
  }
  return path;
}

}  // namespace

TrustStore TrustStore::fromEnvironment(CURL* easy) {
  TrustStore t;
  t.file_ = env("SSL_CERT_FILE");
  if (t.file_.empty()) t.file_ = curlDefault(easy, CURLINFO_CAINFO);
  if (t.file_.empty()) t.file_ = X509_get_default_cert_file();

  const std::string list = env("SSL_CERT_DIR");
  t.dirs_ = certFolders(list);
  if (list.empty()) {
    t.defaultDir_ = curlDefault(easy, CURLINFO_CAPATH);
    if (t.defaultDir_.empty()) t.defaultDir_ = X509_get_default_cert_dir();
  }
  return t;
}

std::vector<std::string> TrustStore::sources() {
  std::vector<std::string> paths;
  std::vector<std::string> folders;
  if (const std::string file = env("SSL_CERT_FILE"); !file.empty()) {
    paths.push_back(file);
  } else {
    for (const std::string_view bundle : {std::string_view(RIGSCOUT_CURL_CA_BUNDLE),
                                          std::string_view(X509_get_default_cert_file())}) {
      if (!bundle.empty()) paths.emplace_back(bundle);
    }
  }
  const std::string list = env("SSL_CERT_DIR");
  if (!list.empty()) {
    folders = certFolders(list);
  } else {
    // libcurl's default folder is the one that holds its bundle (it was built with both).
    const std::string_view curlBundle = RIGSCOUT_CURL_CA_BUNDLE;
    if (const std::size_t slash = curlBundle.rfind('/');
        slash != std::string_view::npos && slash > 0) {
      folders.emplace_back(curlBundle.substr(0, slash));
    }
    folders.emplace_back(X509_get_default_cert_dir());
  }
  // libcurl's and OpenSSL's default folders are one folder under two names on most systems.
  std::vector<std::pair<dev_t, ino_t>> listed;
  for (const std::string& dir : folders) {
    paths.push_back(dir);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (std::find(listed.begin(), listed.end(), id) != listed.end()) continue;
    listed.push_back(id);
    appendLinkTargets(dir, paths);
  }
  return paths;
}

void TrustStore::apply(OptionSetter& set) {
  for (const CURLoption option :
       {CURLOPT_CAINFO, CURLOPT_CAPATH, CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH}) {
    set(option, static_cast<const char*>(nullptr));
  }
  // libcurl's own cached store would otherwise be put into later contexts before ours.
  set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
}

std::unique_ptr<X509_STORE, X509StoreFree> TrustStore::build() const {
  std::unique_ptr<X509_STORE, X509StoreFree> store(X509_STORE_new());
  if (!store) return store;
  auto index = std::make_unique<CertificateIndex>(store.get());
  CertificateLoader loader(*index);
  loader.add(readRegularFile(file_));
  for (const std::string& dir : dirs_) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), last; !ec && it != last;
         it.increment(ec)) {
      loader.add(readRegularFile(it->path()));
    }
  }
  // Ahead of the hashed folder's lookup: the files' certificates are tried first.
  CertificateIndex::attach(std::move(index));
  if (!defaultDir_.empty()) {
    // The distribution keeps this folder hashed; certificates are looked up there on demand.
    X509_STORE_load_path(store.get(), defaultDir_.c_str());
    ERR_clear_error();
  }
  // As libcurl sets them on its own stores: the store's certificates are tried first when a
  // chain is built, and any of them, an intermediate too, can end a chain.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

bool TrustStore::install(void* sslctx) {
  if (!store_) store_ = build();
  if (!store_) return false;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), store_.get());
  return true;
}

}  // namespace rigscout::http
