// Writes the seed corpus of the fuzz targets: small generated pages (a few KiB each) and name
// lists, one directory per target under the directory given.
//
//   fuzz_corpus_gen OUT_DIR   ->  OUT_DIR/fuzz_detail, OUT_DIR/fuzz_list, OUT_DIR/fuzz_tokens,
//                                 OUT_DIR/fuzz_gzip

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagegen/detail_pages.h"
#include "pagegen/hostile_pages.h"
#include "pagegen/list_pages.h"
#include "pagegen/names.h"
#include "pagegen/zlib_reference.h"

namespace fs = std::filesystem;
namespace pagegen = rigscout::pagegen;
using pagegen::Site;

namespace {

bool write(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A query line, then candidate names, one a line.
std::string nameList(std::string_view query, const std::vector<std::string>& names) {
  std::string s(query);
  for (const auto& n : names) s += "\n" + n;
  return s;
}

// A piece-size byte for the gzip target, then one gzip member of `text` (RFC 1952 framing)
// at `level`, with the optional header fields set when `fields` holds.
std::string gzipSeed(std::string_view text, int level, bool fields) {
  const std::optional<std::string> member = rigscout::pagegen::zlibGzip(
      text, level, Z_DEFAULT_STRATEGY,
      {.name = fields, .comment = fields, .extra = fields, .hcrc = fields});
  if (!member) return {};
  return std::string(1, static_cast<char>(level * 7)) + *member;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_corpus_gen OUT_DIR\n");
    return 2;
  }
  const fs::path root(argv[1]);
  const fs::path detail = root / "fuzz_detail";
  const fs::path list = root / "fuzz_list";
  const fs::path tokens = root / "fuzz_tokens";
  const fs::path gzip = root / "fuzz_gzip";
  bool ok = true;
  for (const auto& dir : {detail, list, tokens, gzip}) {
    fs::remove_all(dir);  // only the generator's own directories
    fs::create_directories(dir);
  }

  for (const std::uint64_t seed : {1, 2, 3}) {
    const auto s = std::to_string(seed);
    ok &=
        write(detail / ("cpu-" + s + ".html"), pagegen::detailPage(Site::cpu, 7 << 10, seed).html);
    ok &= write(list / ("cpu-" + s + ".html"), pagegen::listPage(Site::cpu, 4 << 10, seed).html);
  }
  for (const std::uint64_t seed : {1, 2}) {
    const auto s = std::to_string(seed);
    ok &=
        write(detail / ("gpu-" + s + ".html"), pagegen::detailPage(Site::gpu, 9 << 10, seed).html);
    ok &= write(list / ("gpu-" + s + ".html"), pagegen::listPage(Site::gpu, 4 << 10, seed).html);
  }
  for (const auto kind : pagegen::kHostileKinds) {
    const std::string name = "hostile-" + std::string(pagegen::hostileName(kind)) + ".html";
    const std::string page = pagegen::hostilePage(kind, 4 << 10, 1);
    ok &= write(detail / name, page);
    ok &= write(list / name, page);
  }

  ok &= write(tokens / "cpu.txt", nameList("Ryzen 3600x", pagegen::productNames(Site::cpu, 40, 1)));
  ok &= write(tokens / "gpu.txt",
              nameList("radeon rx-6650xt", pagegen::productNames(Site::gpu, 40, 2)));
  ok &= write(
      tokens / "ties.txt",
      nameList("Ryzen 3600x", {"AMD Ryzen 5 3600", "AMD Ryzen 5 3600XT", "AMD Ryzen 5 3600X"}));
  ok &=
      write(tokens / "closest.txt",
            nameList("RTX 3080", {"GeForce RTX 3080 Ti", "GeForce RTX 3080", "GeForce RTX 3080"}));
  ok &= write(tokens / "nothing.txt", nameList("Quux", {"GeForce RTX 3080 Ti", "Radeon RX 7600"}));
  ok &= write(
      tokens / "forms.txt",
      nameList("a b c d e f g h i j", {"A10+", "R9_390X/8GB", "RX 6650 XT (Laptop)", "i5 2.50GHz",
                                       "Radeon\u2122 RX 6650 XT", "a1b2", "- - ( )",
                                       "a b c d e f g h i j k", "x x", "\xc3\x89lan \xff\xfe"}));
  const std::string page = pagegen::listPage(Site::cpu, 3 << 10, 1).html;
  for (const int level : {0, 1, 9}) {
    const std::string seed = gzipSeed(page, level, level == 9);
    ok &= !seed.empty() && write(gzip / ("list-" + std::to_string(level) + ".gz"), seed);
  }
  const std::string twice = gzipSeed("one", 6, true) + gzipSeed("two", 1, false).substr(1);
  ok &= write(gzip / "members.gz", twice);
  if (!ok) {
    std::fprintf(stderr, "fuzz_corpus_gen: cannot write under %s\n", root.c_str());
    return 1;
  }
  return 0;
}
