#pragma once
// Trusted certificates filed by subject name and parsed only when a verification asks for them.
// Parsing a certificate whole (its public key above all) is what makes a trust store slow to
// build: a distribution's bundle of some 140 certificates takes tens of milliseconds, while a
// chain needs one or two of them. So each PEM block is read only as far as its subject when the
// store is built, and the store asks the index, through a lookup of its own, for a subject it
// does not hold yet: every certificate filed under that subject is parsed and added then.

#include <openssl/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rigscout::http {

class CertificateIndex {
 public:
  explicit CertificateIndex(X509_STORE* store) : store_(store) {}

  // Files one PEM block (its BEGIN line to its END line): a CERTIFICATE, X509 CERTIFICATE or
  // TRUSTED CERTIFICATE block by its subject; one whose subject cannot be read so (PEM headers,
  // an encoding this reading does not follow) is parsed whole at once and added to the store if
  // it parses. Any other block is passed over.
  void file(std::string_view block);

  // Hands the index over to its store, which from then on asks it for the subjects it lacks.
  // To be called before any other lookup (a hashed folder) is added to the store, so that the
  // filed certificates are tried first, as certificates added directly would be. Without memory
  // for the lookup, every filed certificate is parsed and added at once.
  static void attach(std::unique_ptr<CertificateIndex> index);

  // Parses the certificates filed under the hash of `name` and adds them to the store; false
  // when none is filed there.
  bool load(const X509_NAME* name);

 private:
  void loadAll();

  X509_STORE* store_;
  std::mutex mutex_;
  // The DER texts of the certificates (with their trust settings, for TRUSTED CERTIFICATE
  // blocks), by the hash of their subject name.
  std::unordered_map<unsigned long, std::vector<std::string>> bySubject_;
};

}  // namespace rigscout::http
