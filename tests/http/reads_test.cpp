// What the fetcher says it reads once the sandbox is in place: the links of a certificate folder
// followed to where they lead, and OpenSSL's configuration followed through its .include lines.
// Each case builds a small tree of files and links and checks the exact list given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "http/reads.h"
#include "http/trust.h"
#include "testsupport.h"

namespace rigscout::http {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Sets the variables for its lifetime and puts back what was there before.
class Variables {
 public:
  Variables(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, value.c_str(), 1);
    }
  }
  ~Variables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  Variables(const Variables&) = delete;
  Variables& operator=(const Variables&) = delete;
  Variables(Variables&&) = delete;
  Variables& operator=(Variables&&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A certificate folder whose links lead beside it, into a folder of nothing but targets, into a
// folder that holds other files too, nowhere, and back up through its own real place; the folder
// is named through a link, so a relative target is only right when taken from the real place.
TEST(FetcherReads, LinksOfACertificateFolderLeadWhereTheKernelFollowsThem) {
  TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  const std::string real = root + "/real/certs";
  const std::string only = root + "/only";    // holds nothing but link targets
  const std::string mixed = root + "/mixed";  // holds a target and a file nothing names
  write(real + "/plain.pem", "a");
  write(only + "/one.crt", "1");
  write(only + "/two.crt", "2");
  write(mixed + "/three.crt", "3");
  write(mixed + "/other", "x");
  write(root + "/real/up/four.crt", "4");
  fs::create_symlink("plain.pem", real + "/1a2b3c4d.0");  // a name beside it
  fs::create_symlink(only + "/one.crt", real + "/one.pem");
  fs::create_symlink(only + "/two.crt", real + "/two.pem");
  fs::create_symlink(mixed + "/three.crt", real + "/three.pem");
  fs::create_symlink(root + "/gone/five.crt", real + "/five.pem");  // leads nowhere
  fs::create_symlink("../up/four.crt", real + "/four.pem");
  fs::create_symlink(only + "/", real + "/folder.pem");  // no file name: passed over
  fs::create_symlink(root + "/real", root + "/named");
  const std::string named = root + "/named/certs";

  const Variables vars{{"SSL_CERT_FILE", root + "/bundle.pem"},
                       {"SSL_CERT_DIR", named + ":" + real}};
  const std::vector<std::string> expected = {
      root + "/bundle.pem",
      named,
      // what it leads to, by folder in name order: a folder of targets only is one entry
      mixed + "/three.crt",
      only,
      real + "/../up",
      // the same folder by its real name is listed, not scanned again
      real,
  };
  EXPECT_EQ(TrustStore::sources(), expected);
}

// A folder whose links all lead beside it, a folder that is missing and a file in the list add
// themselves and nothing else; an empty entry adds nothing.
TEST(FetcherReads, FoldersWithoutLinksOutAddOnlyThemselves) {
  TempDir root;
  write(root.file("beside/a.pem"), "a");
  fs::create_symlink("a.pem", root.file("beside/b.pem"));
  const Variables vars{{"SSL_CERT_FILE", root.file("none.pem")},
                       {"SSL_CERT_DIR", root.file("beside") + "::" + root.file("missing") + ":" +
                                            root.file("beside/a.pem")}};
  const std::vector<std::string> expected = {root.file("none.pem"), root.file("beside"),
                                             root.file("missing"), root.file("beside/a.pem")};
  EXPECT_EQ(TrustStore::sources(), expected);
}

// OpenSSL's configuration with each .include it names, as OpenSSL may take it: an absolute name
// once, a relative one from the current folder and from the including file's folder; the files
// included are read in turn, four levels deep in all.
TEST(FetcherReads, ConfigurationIncludesAreFollowed) {
  TempDir root;
  const std::string config = root.file("conf/main.cnf");
  write(config,
        "# .include /commented/out\n"
        "  .include " +
            root.file("abs.cnf") +
            "\n"
            ".include=rel.cnf\n"
            "\t.include\t= sub/dir \t\r\n"
            ".include\n"
            "openssl_conf = init\n"
            ".include " +
            root.file("deep1.cnf"));  // the last line has no newline
  write(root.file("conf/rel.cnf"), ".include " + root.file("from-rel.cnf") + "\n");
  write(root.file("deep1.cnf"), ".include " + root.file("deep2.cnf") + "\n");
  write(root.file("deep2.cnf"), ".include " + root.file("deep3.cnf") + "\n");
  write(root.file("deep3.cnf"), ".include " + root.file("deep4.cnf") + "\n");
  write(root.file("deep4.cnf"), ".include " + root.file("too-deep.cnf") + "\n");

  const Variables vars{{"OPENSSL_CONF", config},
                       {"SSL_CERT_FILE", root.file("bundle.pem")},
                       {"SSL_CERT_DIR", root.file("certs")}};
  const std::vector<std::string> reads = fetcherReads();
  const auto at = std::find(reads.begin(), reads.end(), config);
  ASSERT_NE(at, reads.end());
  const std::vector<std::string> expected = {
      config,
      root.file("abs.cnf"),
      "rel.cnf",
      root.file("from-rel.cnf"),
      root.file("conf/rel.cnf"),
      "sub/dir",
      root.file("conf/sub/dir"),
      root.file("deep4.cnf"),
      root.file("deep3.cnf"),
      root.file("deep2.cnf"),
      root.file("deep1.cnf"),
  };
  ASSERT_GE(static_cast<std::size_t>(reads.end() - at), expected.size());
  EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  EXPECT_EQ(std::count(reads.begin(), reads.end(), root.file("too-deep.cnf")), 0);
}

}  // namespace
}  // namespace rigscout::http
