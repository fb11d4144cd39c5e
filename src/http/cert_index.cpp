// Certificates filed by subject and parsed on demand (see cert_index.h), and the store lookup
// that asks for them.
#include "http/cert_index.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "http/openssl_handles.h"

namespace rigscout::http {

namespace {

using Bytes = std::span<const unsigned char>;

// One DER element at the start of `in`: its tag, its contents, and all of it. Single-byte tags
// and definite lengths only, as DER has them in a certificate's outer fields.
struct Element {
  unsigned char tag;
  Bytes contents;
  Bytes whole;
};

std::optional<Element> element(Bytes in) {
  if (in.size() < 2 || (in[0] & 0x1f) == 0x1f) return std::nullopt;
  std::size_t length = in[1];
  std::size_t head = 2;
  if ((length & 0x80) != 0) {
    const std::size_t count = length & 0x7f;
    if (count == 0 || count > 4 || in.size() < head + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | in[head + i];
    head += count;
  }
  if (in.size() - head < length) return std::nullopt;
  return Element{in[0], in.subspan(head, length), in.first(head + length)};
}

// The subject field of a DER certificate: Certificate is a SEQUENCE whose first element, the
// TBSCertificate SEQUENCE, holds an optional [0] version, then the serial number (INTEGER),
// the signature algorithm, the issuer, the validity and the subject (each a SEQUENCE).
std::optional<Bytes> subjectOf(Bytes der) {
  constexpr unsigned char kSequence = 0x30;
  constexpr unsigned char kInteger = 0x02;
  constexpr unsigned char kVersion = 0xa0;
  const auto cert = element(der);
  if (!cert || cert->tag != kSequence) return std::nullopt;
  const auto tbs = element(cert->contents);
  if (!tbs || tbs->tag != kSequence) return std::nullopt;
  Bytes rest = tbs->contents;
  auto field = element(rest);
  if (field && field->tag == kVersion) {
    rest = rest.subspan(field->whole.size());
    field = element(rest);
  }
  constexpr std::array<unsigned char, 5> kFields = {kInteger, kSequence, kSequence, kSequence,
                                                    kSequence};
  for (std::size_t i = 0;; ++i) {
    if (!field || field->tag != kFields[i]) return std::nullopt;
    if (i + 1 == kFields.size()) return field->whole;
    rest = rest.subspan(field->whole.size());
    field = element(rest);
  }
}

// The hash OpenSSL files a name under (of its canonical form, so that names written with other
// string types or spacing meet), or nothing.
std::optional<unsigned long> nameHash(const X509_NAME* name) {
  int ok = 0;
  const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
  if (ok == 0) return std::nullopt;
  return hash;
}

void addWhole(X509_STORE* store, std::string_view block) {
  const std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
  if (!bio) return;
  const std::unique_ptr<X509, X509Free> cert(
      PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr));
  if (cert) X509_STORE_add_cert(store, cert.get());
}

void addDer(X509_STORE* store, const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const std::unique_ptr<X509, X509Free> cert(
      d2i_X509_AUX(nullptr, &p, static_cast<long>(der.size())));
  if (cert) X509_STORE_add_cert(store, cert.get());
}

// The store's lookup: parses what is filed under the name asked for, then hands back the
// store's own certificate of that subject the way the store's other lookups do, without a
// reference for the caller, who takes one itself.
int bySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  auto* index = static_cast<CertificateIndex*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_LU_X509 || index == nullptr || store == nullptr || !index->load(name)) {
    return 0;
  }
  if (X509_STORE_lock(store) != 1) return 0;
  int found = 0;
  // The lookup's name is only read; the function takes it without const.
  if (X509_OBJECT* held = X509_OBJECT_retrieve_by_subject(
          X509_STORE_get0_objects(store), X509_LU_X509, const_cast<X509_NAME*>(name))) {
    X509* cert = X509_OBJECT_get0_X509(held);
    if (cert != nullptr && X509_OBJECT_set1_X509(ret, cert) == 1) {
      X509_free(cert);  // the reference set1 took, which the caller does not expect
      found = 1;
    }
  }
  X509_STORE_unlock(store);
  return found;
}

// Frees the index with its lookup, which owns it (see attach).
void freeIndex(X509_LOOKUP* lookup) {
  const std::unique_ptr<CertificateIndex> owned(
      static_cast<CertificateIndex*>(X509_LOOKUP_get_method_data(lookup)));
}

// The lookup method, made once and kept for the life of the process: every store's lookup
// points at it.
X509_LOOKUP_METHOD* lookupMethod() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("rigscout certificate index");
    if (m != nullptr && (X509_LOOKUP_meth_set_get_by_subject(m, &bySubject) != 1 ||
                         X509_LOOKUP_meth_set_free(m, &freeIndex) != 1)) {
      X509_LOOKUP_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return method;
}

}  // namespace

void CertificateIndex::file(std::string_view block) {
  const std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
  if (!bio) return;
  char* rawName = nullptr;
  char* rawHeader = nullptr;
  unsigned char* rawDer = nullptr;
  long length = 0;
  if (PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawDer, &length) != 1) return;
  const std::unique_ptr<char, OpensslFree> pemName(rawName);
  const std::unique_ptr<char, OpensslFree> header(rawHeader);
  const std::unique_ptr<unsigned char, OpensslFree> der(rawDer);
  const std::string_view type(pemName.get());
  if (type != "CERTIFICATE" && type != "X509 CERTIFICATE" && type != "TRUSTED CERTIFICATE") {
    return;
  }
  const Bytes bytes(der.get(), static_cast<std::size_t>(length));
  std::optional<unsigned long> hash;
  if (*header == '\0') {
    if (const auto subject = subjectOf(bytes)) {
      const unsigned char* p = subject->data();
      const std::unique_ptr<X509_NAME, X509NameFree> name(
          d2i_X509_NAME(nullptr, &p, static_cast<long>(subject->size())));
      if (name) hash = nameHash(name.get());
    }
  }
  if (!hash) {
    addWhole(store_, block);
    return;
  }
  const std::lock_guard lock(mutex_);
  bySubject_[*hash].emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool CertificateIndex::load(const X509_NAME* name) {
  const auto hash = nameHash(name);
  if (!hash) return false;
  std::vector<std::string> filed;
  {
    const std::lock_guard lock(mutex_);
    const auto it = bySubject_.find(*hash);
    if (it == bySubject_.end()) return false;
    filed = std::move(it->second);
    bySubject_.erase(it);
  }
  // Every certificate under the hash goes in, another subject's that shares it too: each would
  // have been in the store from the start had it been parsed then. What does not parse leaves
  // nothing in the error queue of the verification under way.
  ERR_set_mark();
  for (const std::string& der : filed) addDer(store_, der);
  ERR_pop_to_mark();
  return true;
}

void CertificateIndex::loadAll() {
  const std::lock_guard lock(mutex_);
  for (const auto& [hash, filed] : bySubject_) {
    for (const std::string& der : filed) addDer(store_, der);
  }
  bySubject_.clear();
  ERR_clear_error();
}

void CertificateIndex::attach(std::unique_ptr<CertificateIndex> index) {
  if (!index) return;
  {
    const std::lock_guard lock(index->mutex_);
    if (index->bySubject_.empty()) return;
  }
  X509_LOOKUP_METHOD* method = lookupMethod();
  X509_LOOKUP* lookup = method != nullptr ? X509_STORE_add_lookup(index->store_, method) : nullptr;
  if (lookup != nullptr && X509_LOOKUP_set_method_data(lookup, index.get()) == 1) {
    // The lookup owns the index from here and frees it with the store.
    static_cast<void>(index.release());
    return;
  }
  index->loadAll();
}

}  // namespace rigscout::http
