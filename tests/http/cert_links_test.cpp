// The scan of a certificate folder's links against its plain form (http/testing/cert_links.h):
// randomly built folders of links, absolute and relative, with doubled slashes, "." and "..",
// dangling, to folders and to files in folders that hold only targets or other entries too,
// the scanned folder named through a link; the same paths must come back in the same order.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "http/cert_links.h"
#include "http/testing/cert_links.h"
#include "pagegen/rng.h"
#include "testsupport.h"

namespace rigscout::http {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

void touch(const std::string& path) { testsupport::writeFile(path, "x"); }

// A tree under `root`: real/certs is the certificate folder, named also through named -> real;
// t0..t3 hold files the links lead to, some with other files, a link or a folder beside them;
// real/up is reached from the folder by "../up". Returns the folder to scan.
std::string buildTree(const std::string& root, pagegen::Rng& draw) {
  const std::string certs = root + "/real/certs";
  fs::create_directories(certs);
  fs::create_directories(root + "/real/up");
  fs::create_symlink(root + "/real", root + "/named");
  static constexpr std::array<const char*, 6> kFiles = {"a.crt", "b.crt", "c.pem",
                                                        "d",     ".e",    "f g.crt"};
  static constexpr std::array<const char*, 6> kFolders = {"t0", "t1",      "t2",
                                                          "t3", "real/up", "real/certs"};
  for (const char* folder : kFolders) {
    const std::string dir = root + "/" + folder;
    fs::create_directories(dir);
    for (const char* file : kFiles) {
      if (draw.percent(60)) touch(dir + "/" + file);
    }
    if (draw.percent(15)) fs::create_directories(dir + "/sub");
    if (draw.percent(15)) fs::create_symlink("a.crt", dir + "/inner-link");
  }
  fs::create_directories(root + "/empty");

  // Link texts: absolute, relative through the folder's real place, beside it, and odd forms.
  const auto absolute = [&] {
    static constexpr std::array<const char*, 8> kForms = {"%R/%F/%N",   "%R/%F//%N",  "%R//%F/%N",
                                                          "%R/%F/./%N", "%R/%F/",     "%R/%F",
                                                          "%R/gone/%N", "%R/empty/%N"};
    return std::string(draw.pick(kForms));
  };
  const auto relative = [&] {
    static constexpr std::array<const char*, 12> kForms = {
        "%N",     "./%N",     "../up/%N", "../../%F/%N", "..//up/%N",  "../certs/%N",
        "../up/", "../../%F", "../up/..", "sub/%N",      "../../%F/.", "../../gone/%N"};
    return std::string(draw.pick(kForms));
  };
  const std::size_t links = 1 + draw.below(40);
  for (std::size_t i = 0; i < links; ++i) {
    std::string text = draw.percent(50) ? absolute() : relative();
    const auto replace = [&text](const std::string& key, const std::string& value) {
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), value);
        at += value.size();
      }
    };
    replace("%R", root);
    replace("%F", kFolders[draw.below(4)]);
    replace("%N", kFiles[draw.below(kFiles.size())]);
    const std::string name = certs + "/link" + std::to_string(i);
    if (::symlink(text.c_str(), name.c_str()) != 0) ADD_FAILURE() << "symlink " << name;
  }
  return draw.percent(50) ? root + "/named/certs" : certs;
}

TEST(CertLinks, ScanEqualsThePlainFormOnRandomFolders) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    pagegen::Rng draw(seed);
    const std::string folder = buildTree(root, draw);
    std::vector<std::string> fast = {"before"};
    std::vector<std::string> plain = {"before"};
    appendLinkTargets(folder, fast);
    testing::plainLinkTargets(folder, plain);
    ASSERT_EQ(fast, plain) << "seed " << seed << ", folder " << folder;
    if (seed % 10 == 0) {
      // Named from the current folder: the real place is found from there too.
      const fs::path cwd = fs::current_path();
      fs::current_path(root);
      const std::string name = folder.substr(root.size() + 1);
      std::vector<std::string> fastRelative;
      std::vector<std::string> plainRelative;
      appendLinkTargets(name, fastRelative);
      testing::plainLinkTargets(name, plainRelative);
      fs::current_path(cwd);
      ASSERT_EQ(fastRelative, plainRelative) << "seed " << seed << ", folder " << name;
    }
  }
}

// The system's own certificate folders and odd names: the root, a file, a missing folder.
TEST(CertLinks, ScanEqualsThePlainFormOnSystemFolders) {
  for (const char* folder :
       {"/etc/ssl/certs", "/usr/lib/ssl/certs", "/", "/etc/hostname", "/no/such/folder", ""}) {
    std::vector<std::string> fast;
    std::vector<std::string> plain;
    appendLinkTargets(folder, fast);
    testing::plainLinkTargets(folder, plain);
    EXPECT_EQ(fast, plain) << folder;
  }
}

}  // namespace
}  // namespace rigscout::http
