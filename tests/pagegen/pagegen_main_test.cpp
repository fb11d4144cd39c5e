// The pagegen program, as the benchmark scripts run it: it writes the library's page byte for
// byte, and refuses arguments it cannot read rather than writing some other page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pagegen/list_pages.h"
#include "testsupport.h"

namespace rigscout::pagegen {
namespace {

using testsupport::run;

// Binary mode brings the bytes back as written; a file that cannot be opened gives an empty
// string, which no page with content equals.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PagegenProgram, WritesTheLibrarysPage) {
  const testsupport::TempDir dir;
  const std::string unrated = dir.file("unrated.html");
  const auto r = run(
      {RIGSCOUT_PAGEGEN, "list", "cpu", "300000", "3481", unrated, "AMD Ryzen 7 5800X3D", "4823"});
  ASSERT_EQ(r.status, 0) << r.err;
  const ListPage want = listPageWithUnrated(Site::cpu, 300000, 3481, "AMD Ryzen 7 5800X3D", 4823);
  EXPECT_EQ(slurp(unrated), want.html);
  // The page fills the requested bytes exactly, so the size can be spelled out here.
  EXPECT_EQ(r.out, std::to_string(want.expected.size()) + " rows, 300000 bytes\n");

  const std::string plain = dir.file("plain.html");
  ASSERT_EQ(run({RIGSCOUT_PAGEGEN, "list", "gpu", "100000", "5", plain}).status, 0);
  EXPECT_EQ(slurp(plain), listPage(Site::gpu, 100000, 5).html);
}

TEST(PagegenProgram, RefusesWhatItCannotRead) {
  const testsupport::TempDir dir;
  const std::string out = dir.file("page.html");
  // Each row breaks one rule of the command line. For the numbers, std::from_chars stops at the k
  // of "10k" and the space of "48 23", short of the end, and takes no minus sign for an unsigned
  // type.
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"list", "cpu", "1000", "1"},
      {"detail", "cpu", "1000", "1", out},
      {"list", "tpu", "1000", "1", out},
      {"list", "cpu", "10k", "1", out},
      {"list", "cpu", "1000", "-1", out},
      {"list", "cpu", "", "1", out},
      {"list", "cpu", "1000", "1", out, "AMD Ryzen 7 5800X3D"},
      {"list", "cpu", "1000", "1", out, "AMD Ryzen 7 5800X3D", "48 23"},
      {"list", "cpu", "1000", "1", out, "", "4823"},
  };
  for (const auto& args : usage) {
    std::vector<std::string> argv = {RIGSCOUT_PAGEGEN};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = run(argv);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage: pagegen list"), std::string::npos);
    // The arguments are checked before the output is opened, so no row may leave a file; the rows
    // share one path, and a leftover would fail the later rows too.
    EXPECT_FALSE(std::filesystem::exists(out)) << testing::PrintToString(args);
  }
  // The parent folder does not exist, so the stream fails to open; the row count is printed only
  // after that check, and stdout stays empty.
  const auto r = run({RIGSCOUT_PAGEGEN, "list", "cpu", "1000", "1", dir.file("no/such/dir")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace rigscout::pagegen
